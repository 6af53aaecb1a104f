#include <honmon/honmon.hpp>

#include <new>
#include <optional>

#include "io/file_sink_access.hpp"
#include "location/folder_of_path.hpp"
#include "location/paths.hpp"
#include "platform/platform.hpp"

namespace honmon {

namespace {

// The system's words for a failure, when memory allows: they only explain it.
void keep_reason(std::string& reason, int code) noexcept {
  try {
    reason = platform::error_text(code);
  } catch (const std::bad_alloc&) {
    reason.clear();
  }
}

status failed_open(std::string& reason, platform::failure_cause cause, int error) {
  keep_reason(reason, error);
  return cause == platform::failure_cause::no_memory ? status::out_of_memory : status::output_not_created;
}

// A name that stands for one file in a folder, as a folder handle opens it.
bool is_one_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && split_path(name).directory.empty();
}

}  // namespace

struct file_sink::handle {
  platform::file file;
  bool created = false;
  std::optional<platform::file_identity> identity;  // of the file as it opened
  bool emptied = false;  // set once begin() or open() may write
  platform::folder own_folder;                   // the output's folder, unless shared
  const platform::folder* folder = nullptr;      // the folder holding `name`
  std::string name;                              // the opened file's name in it
};

file_sink::file_sink(std::string path, options how) : path_(std::move(path)), how_(how) {}

file_sink::file_sink(const output_folder& folder, std::string name, options how)
    : path_(path_in_directory(folder.path(), name)), how_(how), folder_(&folder), name_in_folder_(std::move(name)) {}

file_sink::~file_sink() = default;

status file_sink_access::open_unemptied(file_sink& sink, const open_folder_of_set* beside, const input_test& is_input) {
  // Closing the earlier file first also releases its lock, which the new
  // handle could not take while it is held.
  sink.handle_.reset();
  try {
    std::optional<folder_of_path> in;
    const platform::folder* parent = nullptr;
    std::string name;
    if (sink.folder_ != nullptr) {
      if (!sink.folder_->is_open()) {
        sink.reason_ = sink.folder_->reason();
        return sink.folder_->opened();
      }
      if (!is_one_name(sink.name_in_folder_)) return status::output_not_created;
      parent = &sink.folder_->handle_->folder;
      name = sink.name_in_folder_;
    } else {
      in.emplace(sink.path_, beside);
      parent = in->folder();
      if (parent == nullptr) return failed_open(sink.reason_, in->cause(), in->error());
      name = in->name();
    }
    // A name the program made: whatever stands there goes, unless it is one
    // of the run's inputs.
    const auto may_remove = [&](const platform::file_identity& entry) { return !is_input || !is_input(entry); };
    platform::opened attempt = sink.how_.fresh_file ? platform::create_replacing(*parent, name, may_remove)
                                                    : platform::open_for_writing(*parent, name);
    if (!attempt.handle && sink.how_.fresh_file && attempt.error == 0) return status::would_overwrite_input;
    if (!attempt.handle) return failed_open(sink.reason_, attempt.cause, attempt.error);
    auto made = std::make_unique<file_sink::handle>();
    made->file = std::move(attempt.handle);
    made->created = attempt.created;
    made->identity = made->file.identity();
    made->name = name;
    // A folder opened for the output alone is kept; the set's, or the
    // output_folder's, is borrowed.
    if (in) made->own_folder = in->take_own();
    made->folder = made->own_folder.is_open() ? &made->own_folder : parent;
    sink.handle_ = std::move(made);
    return status::ok;
  } catch (const std::bad_alloc&) {
    return status::out_of_memory;
  }
}

const platform::file& file_sink_access::file(const file_sink& sink) { return sink.handle_->file; }

bool file_sink_access::created(const file_sink& sink) { return sink.handle_->created; }

const platform::folder& file_sink_access::folder(const file_sink& sink) { return *sink.handle_->folder; }

const std::string& file_sink_access::name(const file_sink& sink) { return sink.handle_->name; }

void file_sink_access::release_folder(file_sink& sink) {
  sink.handle_->own_folder = platform::folder();
  sink.handle_->folder = nullptr;
}

status file_sink_access::lock(file_sink& sink) {
  return sink.handle_->file.try_lock_exclusive() ? status::ok : status::output_in_use;
}

void file_sink_access::drop(file_sink& sink) { sink.handle_.reset(); }

void file_sink_access::remove_created(file_sink& sink) {
  if (!sink.handle_) return;
  file_sink::handle& held = *sink.handle_;
  // Closed first: Windows removes a file only once every handle is closed.
  held.file = platform::file();
  if (held.created && held.identity && held.folder != nullptr) (void)held.folder->remove_if_same(held.name, *held.identity);
  sink.handle_.reset();
}

// Opened without truncating and locked first, so that a second conversion
// into the same path fails before it has destroyed anything; only the
// holder of the lock empties the file.
status file_sink::open() {
  if (const status opened = file_sink_access::open_unemptied(*this); opened != status::ok) return opened;
  if (const status locked = file_sink_access::lock(*this); locked != status::ok) {
    handle_.reset();
    return locked;
  }
  return begin();
}

status file_sink::begin() noexcept {
  // Not opened by the set conversion's checks (or already written by an
  // earlier conversion): start afresh.
  if (!handle_ || handle_->emptied || !handle_->file.is_open()) return open();
  if (!handle_->file.truncate()) {
    keep_reason(reason_, platform::last_error());
    return status::write_failed;
  }
  handle_->emptied = true;
  return status::ok;
}

bool file_sink::append(std::span<const byte_span> pieces) {
  if (!handle_ || !handle_->emptied) return false;
  if (handle_->file.append(pieces)) return true;
  keep_reason(reason_, platform::last_error());
  return false;
}

status file_sink::finish() noexcept {
  if (!handle_ || !handle_->emptied) return status::write_failed;
  const bool closed = handle_->file.close();
  handle_->emptied = false;
  if (!closed) {
    // Kept, with its folder, so that a file the run made can still be
    // removed (file_sink_access::remove_created).
    keep_reason(reason_, platform::last_error());
    return status::write_failed;
  }
  handle_.reset();
  return status::ok;
}

}  // namespace honmon
