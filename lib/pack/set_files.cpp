/*
 * Carries a set's files from opening to closing through handles kept in one private state object.
 * Inputs and outputs sit in two vectors, and the number a caller gets is the index there. Inputs
 * are to be opened first, because add_output() compares a new output only with the inputs recorded
 * by then. An opened output keeps its old bytes until start_output() or write_output() empties it.
 * A refusal after the folder is open first removes the outputs created so far; failures of later
 * reads and writes leave that to the caller, through remove_created_outputs().
 */
#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "location/folder_of_path.hpp"
#include "platform/platform.hpp"

namespace honmon {

namespace {

std::runtime_error failure(const std::string& path, const platform::opened& attempt) {
  // Windows words a missing file longer than the C library, whose words
  // the other messages use.
  if (attempt.cause == platform::failure_cause::absent && platform::backslash_separates) {
    return std::runtime_error(path + ": " + std::strerror(ENOENT));
  }
  // The error number is the one kept with the attempt, since last_error() may have changed by now.
  return std::runtime_error(path + ": " + platform::error_text(attempt.error));
}

}  // namespace

struct set_files::state {
  struct input {
    std::string path;
    platform::file handle;  // held open, so that its identity stays its own
    std::optional<platform::file_identity> identity;
    std::vector<std::uint8_t> bytes;    // read whole (read_input)
    std::optional<std::uint64_t> size;  // a regular file's, read a piece at a time; none: read in order
    std::uint64_t position = 0;         // of the next piece
  };
  struct output {
    std::string path;
    platform::file handle;
    // Points into the `folders` map, whose elements stay where they are as more are added.
    const platform::folder* folder;
    std::string name;  // in `folder`
    bool created;
    std::optional<platform::file_identity> identity;  // as it opened: the handle may be closed when it is removed
  };
  // Entries are only ever appended, so a number stays valid for the object's life. A reference to
  // an entry does not: the next push_back may move them.
  std::vector<input> inputs;
  std::map<std::string, platform::folder> folders;  // by path, each opened once
  std::vector<output> outputs;

  const platform::folder& folder_at(const std::string& path);
  void remove_created();
};

set_files::set_files() : state_(std::make_unique<state>()) {}
// Defined here because unique_ptr needs the complete `state` to delete it. Destruction closes
// nothing on purpose and removes no output.
set_files::~set_files() = default;

namespace {

platform::opened open_input_file(const std::string& path) {
  std::error_code ignored;
  // An error of this check counts as "not a directory", so that the open below meets the real
  // failure and reports it.
  if (std::filesystem::is_directory(path, ignored)) throw std::runtime_error(path + ": " + std::strerror(EISDIR));
  platform::opened opened = platform::open_for_reading(path);
  if (!opened.handle) throw failure(path, opened);
  return opened;
}

std::vector<std::uint8_t> read_whole(platform::file& handle, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    // A count below 65536 ends the loop: 100000 bytes take two reads, 65536 and then 34464. A file
    // of exactly 65536 bytes takes a second read that gives 0.
    const platform::sequential_read got = handle.read(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + got.bytes);
    if (got.failed) throw std::runtime_error(path + ": " + platform::error_text(platform::last_error()));
    if (got.bytes < sizeof chunk) break;
  }
  return bytes;
}

}  // namespace

std::size_t set_files::open_input(const std::string& path) {
  platform::opened opened = open_input_file(path);
  // A size of 0 may be a file of the kind /proc holds, which has bytes all
  // the same: it is read to its end as a pipe is.
  std::optional<std::uint64_t> size = opened.handle.size();
  if (size == std::uint64_t{0}) size.reset();
  state::input in{path, std::move(opened.handle), std::nullopt, {}, size, 0};
  in.identity = in.handle.identity();
  state_->inputs.push_back(std::move(in));
  return state_->inputs.size() - 1;
}

std::optional<std::uint64_t> set_files::input_size(std::size_t input) const { return state_->inputs[input].size; }

std::size_t set_files::read_input_piece(std::size_t input, std::uint8_t* dst, std::size_t size) {
  state::input& in = state_->inputs[input];
  std::size_t got = 0;
  // Without a size the handle is read on from where it stands, and a short count is passed on as
  // the end. With a size, the read is made at `position` and must be complete.
  if (!in.size) {
    const platform::sequential_read read = in.handle.read(dst, size);
    if (read.failed) throw std::runtime_error(in.path + ": " + platform::error_text(platform::last_error()));
    got = read.bytes;
  } else if ((got = in.handle.read_at(in.position, dst, size)) != size) {
    throw std::runtime_error(in.path + ": changed while it was read");
  }
  // Reached only after a successful read, so a throw leaves the position as it was.
  in.position += got;
  return got;
}

void set_files::start_output(std::size_t output) {
  state::output& out = state_->outputs[output];
  if (!out.handle.truncate()) throw std::runtime_error(out.path + ": " + platform::error_text(platform::last_error()));
}

void set_files::append_output(std::size_t output, std::span<const std::uint8_t> bytes) {
  state::output& out = state_->outputs[output];
  const byte_span piece(bytes);
  if (!out.handle.append(std::span(&piece, 1))) {
    throw std::runtime_error(out.path + ": " + platform::error_text(platform::last_error()));
  }
}

void set_files::write_output_at(std::size_t output, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  state::output& out = state_->outputs[output];
  if (!out.handle.write_at(offset, bytes)) {
    throw std::runtime_error(out.path + ": " + platform::error_text(platform::last_error()));
  }
}

void set_files::finish_output(std::size_t output) {
  state::output& out = state_->outputs[output];
  // Closing can be the first call to report a failed write, so its result counts as well.
  if (!out.handle.close()) throw std::runtime_error(out.path + ": " + platform::error_text(platform::last_error()));
}

std::size_t set_files::read_input(const std::string& path) {
  platform::opened opened = open_input_file(path);
  std::vector<std::uint8_t> bytes = read_whole(opened.handle, path);
  // The size stays empty, and the handle already stands at its end: the content is to be taken
  // from input_bytes(), not piece by piece.
  state::input in{path, std::move(opened.handle), std::nullopt, std::move(bytes), std::nullopt, 0};
  in.identity = in.handle.identity();
  state_->inputs.push_back(std::move(in));
  return state_->inputs.size() - 1;
}

const std::vector<std::uint8_t>& set_files::input_bytes(std::size_t input) const {
  // The reference lasts only until another input is opened, which may move the entries.
  return state_->inputs[input].bytes;
}

bool set_files::same_input(std::size_t a, std::size_t b) const {
  const auto& first = state_->inputs[a].identity;
  // Two empty optionals compare equal, so `first` is tested: inputs without an identity match only
  // themselves.
  return a == b || (first && first == state_->inputs[b].identity);
}

const platform::folder& set_files::state::folder_at(const std::string& path) {
  // The key is the path as spelt, so "a" and "./a" get a handle each.
  if (const auto known = folders.find(path); known != folders.end()) return known->second;
  std::error_code error;
  std::filesystem::create_directories(path, error);  // a new set's folder
  if (error) throw std::runtime_error(path + ": " + error.message());
  platform::opened_folder opened = open_directory(path);
  if (!opened.handle.is_open()) throw std::runtime_error(path + ": " + platform::error_text(opened.error));
  return folders.emplace(path, std::move(opened.handle)).first->second;
}

void set_files::remove_created_outputs() { state_->remove_created(); }

void set_files::state::remove_created() {
  for (const output& out : outputs) {
    // Outputs that existed before are left alone. The result is dropped so that a failed removal
    // does not hide the error being reported.
    if (out.created && out.identity) (void)out.folder->remove_if_same(out.name, *out.identity);
  }
}

std::size_t set_files::open_output(const std::string& folder, const std::string& name, const std::string& shown) {
  return add_output(folder, name, shown, false);
}

std::size_t set_files::create_output(const std::string& folder, const std::string& name) {
  return add_output(folder, name, {}, true);
}

std::size_t set_files::add_output(const std::string& folder, const std::string& name, const std::string& shown,
                                  bool made_name) {
  const std::string path = shown.empty() ? path_in_directory(folder, name) : shown;
  const platform::folder& parent = state_->folder_at(folder);
  const auto would_overwrite = [&](const std::optional<platform::file_identity>& identity) -> const state::input* {
    for (const state::input& in : state_->inputs) {
      // An empty identity matches no input, for the same reason as in same_input().
      if (identity && identity == in.identity) return &in;
    }
    return nullptr;
  };
  // A name the packer made: whatever stands there goes, unless it is an
  // input; a link another user planted is removed, never written through.
  // A file this run made already under that name (two names that Windows
  // reads as one) is this run's own, and opened again.
  const state::input* kept = nullptr;
  // create_replacing() answers a refusal from may_remove the same way whatever its cause; `kept`
  // and `own` carry the cause out of the callback.
  std::optional<platform::file_identity> own;
  const auto may_remove = [&](const platform::file_identity& entry) {
    kept = would_overwrite(entry);
    for (const state::output& out : state_->outputs) {
      if (out.identity == entry) own = entry;
    }
    return kept == nullptr && !own;
  };
  platform::opened opened =
      made_name ? platform::create_replacing(parent, name, may_remove) : platform::open_for_writing(parent, name);
  // Tested before the empty handle below, whose error number is 0 after such a refusal and would
  // explain nothing.
  if (kept != nullptr) {
    state_->remove_created();
    throw std::runtime_error(path + ": would overwrite the input " + kept->path);
  }
  if (own && !opened.handle) {
    opened = platform::open_for_writing(parent, name);
    // The name is looked up a second time here, so it may lead elsewhere by now; only the file
    // recorded earlier is accepted.
    if (opened.handle && opened.handle.identity() != own) {
      state_->remove_created();
      throw std::runtime_error(path + ": another file took its place");
    }
  }
  if (!opened.handle) {
    state_->remove_created();
    throw failure(path, opened);
  }
  const auto identity = opened.handle.identity();
  // Recorded before the last comparison, so that remove_created() covers this output too if it was
  // created.
  state_->outputs.push_back({path, std::move(opened.handle), &parent, name, opened.created, identity});
  // This identity comes from the open handle, so an input reached by another spelling or link is
  // recognised while its bytes are still intact.
  if (const state::input* in = would_overwrite(identity)) {
    state_->remove_created();
    throw std::runtime_error(path + ": would overwrite the input " + in->path);
  }
  return state_->outputs.size() - 1;
}

void set_files::write_output(std::size_t output, std::span<const std::uint8_t> bytes) {
  state::output& out = state_->outputs[output];
  const byte_span piece(bytes);
  // The chain stops at the first step that fails, so last_error() belongs to that step. On success
  // the output is closed and takes no more writes.
  if (!out.handle.truncate() || !out.handle.append(std::span(&piece, 1)) || !out.handle.close()) {
    throw std::runtime_error(out.path + ": " + platform::error_text(platform::last_error()));
  }
}

}  // namespace honmon
