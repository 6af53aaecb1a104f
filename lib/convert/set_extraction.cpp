// Entries taken out one after another from a set opened once.

#include <honmon/honmon.hpp>

#include <array>
#include <cstring>
#include <new>

#include "batch/decode_set.hpp"
#include "convert/index_reader.hpp"
#include "convert/live_data_files.hpp"
#include "convert/prepare_output.hpp"
#include "convert/standard_output_guard.hpp"
#include "source/data_file_source.hpp"

namespace honmon {

// Members are destroyed in reverse order, so data_files goes before the entries and the source it
// refers to. The state stays at one heap address, so handing on the unique_ptr that owns it leaves
// those references valid.
struct set_extraction::state {
  explicit state(const std::string& index_path) : files(index_path, read_pattern::sequential) {}
  data_file_source files;  // the index file's folder, opened once
  index_contents index;
  std::unique_ptr<live_data_files> data_files;  // once the index is read: it points into its entries
};

namespace {

// The data file of one live entry, opened before the sink begins, as the
// only file of a set; asked again, it comes from the set's source again.
class one_live_file final : public data_file_opener {
 public:
  one_live_file(live_data_files& files, std::size_t live_number, opened first)
      : files_(files), live_number_(live_number), first_(std::move(first)) {}
  // The number asked for is ignored: in a set of one file, the decoder's number means nothing to
  // the source, which knows this file as live_number_.
  opened open(std::size_t) override {
    if (first_.source) return std::move(first_);
    return files_.open(live_number_);
  }

 private:
  live_data_files& files_;
  std::size_t live_number_;
  opened first_;
};

// ok when the file starts with the data file magic; a read that stops
// before the file's end (an unreadable sector) has failed, as the
// conversion says, and is no sign of another kind of file.
outcome check_data_magic(const data_file_opener::opened& data) {
  std::array<std::uint8_t, data_magic.size()> magic{};
  const std::size_t got = data.source->read_at(0, magic.data(), magic.size());
  if (stopped_before_end(got, magic.size(), data.size)) return {status::data_file_cut_short, data.path};
  // The count is tested before the bytes, so zeros left in the array by a short read are never
  // taken for file content.
  if (got < magic.size() || std::memcmp(magic.data(), data_magic.data(), magic.size()) != 0) {
    return {status::not_data_file, {}};
  }
  return {};
}

}  // namespace

set_extraction::set_extraction(std::unique_ptr<state> opened) : state_(std::move(opened)) {}
set_extraction::~set_extraction() = default;

// The caller's pointer is set only on success and otherwise keeps what it held. Of the exceptions,
// only bad_alloc becomes an outcome; another one would end the program, as the function is
// noexcept.
outcome set_extraction::open(const std::string& index_path, std::unique_ptr<set_extraction>& extraction) noexcept {
  try {
    auto opened = std::make_unique<state>(index_path);
    if (outcome read = read_index(index_path, opened->files.directory(), opened->index); !read.ok()) return read;
    // An ok from read_index does not rule out these two cases, which it leaves as flags in the
    // index; both are refused before any entry is used.
    if (!opened->index.table_allocated) return {status::out_of_memory, {}};
    if (opened->index.ends_inside_records) return {status::index_cut_short, index_path};
    opened->data_files = std::make_unique<live_data_files>(opened->index.entries, opened->files);
    extraction.reset(new set_extraction(std::move(opened)));
    return {};
  } catch (const std::bad_alloc&) {
    return {status::out_of_memory, {}};
  }
}

const std::vector<index_entry>& set_extraction::entries() const noexcept { return state_->index.entries; }

namespace {

// The sink begins only once the data file is open and its magic has matched, so a missing file or
// one of another kind is refused before that. A failure here, including one from finish, leaves
// the removal of a created output to the caller.
outcome extract_prepared(live_data_files& files, std::size_t live_number, output_sink& sink,
                         const decode_options& options) {
  data_file_opener::opened data = files.open(live_number);
  if (!data.source) return data.failure;
  if (options.progress != nullptr) options.progress->data_bytes = data.size.value_or(0);
  if (outcome magic = check_data_magic(data); !magic.ok()) return magic;
  if (const status begun = sink.begin(); begun != status::ok) return {begun, {}};
  one_live_file opener(files, live_number, std::move(data));
  if (outcome decoded = decode_set(opener, 1, sink, options, nullptr); !decoded.ok()) return decoded;
  return {sink.finish(), {}};
}

}  // namespace

outcome set_extraction::extract(std::size_t entry_number, output_sink& sink, const decode_options& options) noexcept {
  try {
    const std::vector<index_entry>& entries = state_->index.entries;
    if (entry_number >= entries.size() || !entries[entry_number].is_live()) return {status::invalid_argument, {}};
    live_data_files& files = *state_->data_files;
    // Turns the index position into a live number by comparing addresses, since the live list
    // points into this same vector. With entries 0 and 2 live and 1 not, entry 2 is found at live
    // number 1. The is_live test above ensures that the loop ends.
    std::size_t live_number = 0;
    while (&files.entry(live_number) != &entries[entry_number]) ++live_number;
    // The folder handle is kept for the removals below. A refusal returns at once, as the sink
    // then holds no file.
    if (outcome prepared = prepare_output(sink, state_->index, files, state_->files.directory(),
                                          output_folder_use::removing_on_failure);
        !prepared.ok()) {
      return prepared;
    }
    state_->files.count_reads(options.progress != nullptr ? &options.progress->data_read : nullptr);
    const outcome extracted = extract_prepared(files, live_number, sink, options);
    state_->files.count_reads(nullptr);
    if (!extracted.ok()) remove_created_output(sink);
    return extracted;
  } catch (const std::bad_alloc&) {
    remove_created_output(sink);
    return {status::out_of_memory, {}};
  }
}

outcome set_extraction::check_standard_output() noexcept {
  try {
    // Uses the same source as extract, so the files judged here are those it reads later.
    return check_standard_output_spares(state_->index.identity, state_->files);
  } catch (const std::bad_alloc&) {
    return {status::out_of_memory, {}};
  }
}

// The set lives for this one call; a caller with several entries avoids reading the index again by
// keeping a set_extraction.
outcome extract_entry(const std::string& index_path, std::size_t entry_number, output_sink& sink,
                      const decode_options& options) noexcept {
  std::unique_ptr<set_extraction> extraction;
  if (outcome opened = set_extraction::open(index_path, extraction); !opened.ok()) return opened;
  return extraction->extract(entry_number, sink, options);
}

}  // namespace honmon
