// The whole conversion, from the index path to the last byte of output.

#include <honmon/honmon.hpp>

#include <new>

#include "batch/decode_set.hpp"
#include "batch/sink_append.hpp"
#include "convert/index_reader.hpp"
#include "convert/live_data_files.hpp"
#include "convert/output_guard.hpp"
#include "format/directory_page.hpp"
#include "io/file_sink_access.hpp"
#include "source/data_file_source.hpp"

namespace honmon {

namespace {

bool stop_requested(const decode_options& options) {
  return options.stop != nullptr && options.stop->load(std::memory_order_relaxed);
}

outcome list_entries(const std::vector<index_entry>& entries, set_observer* observer, const decode_options& options) {
  for (std::size_t i = 0; observer != nullptr && i < entries.size(); ++i) {
    if (!observer->entry_listed(static_cast<unsigned>(i), entries[i]) || stop_requested(options)) {
      return {status::stopped, {}};
    }
  }
  if (observer != nullptr && !observer->listing_ended()) return {status::stopped, {}};
  return stop_requested(options) ? outcome{status::stopped} : outcome{};
}

outcome write_directory_page(const std::vector<index_entry>& entries, std::size_t live_count, output_sink& sink) {
  const auto page = build_directory_page(entries, static_cast<unsigned>(live_count));
  const byte_span piece(page);
  return {append_to_sink(sink, std::span(&piece, 1)), {}};
}

// A file sink's file is opened without truncating, checked and locked
// before the listing, so that a refusal comes before it; other sinks need
// nothing here. The output is created through the data files' folder handle
// when its path names that folder.
outcome prepare_output(output_sink& sink, const index_contents& index, live_data_files& data_files,
                       const data_directory& directory) {
  auto* const file = dynamic_cast<file_sink*>(&sink);
  if (file == nullptr) return {};
  const open_folder_of_set beside{directory.path(), directory.folder()};
  if (const status opened = file_sink_access::open_unemptied(*file, &beside); opened != status::ok) {
    return {opened, {}};
  }
  const opened_output output{file_sink_access::file(*file), file_sink_access::folder(*file),
                             file_sink_access::name(*file), file_sink_access::created(*file),
                             file_sink_access::refuses_standard_output(*file)};
  outcome checked = check_output_spares_inputs(output, index.identity, data_files, directory);
  file_sink_access::release_folder(*file);
  if (checked.ok()) checked.code = file_sink_access::lock(*file);
  if (!checked.ok()) file_sink_access::drop(*file);
  return checked;
}

outcome convert(const std::string& index_path, output_sink& sink, const decode_options& options,
                set_observer* observer) {
  // The data files are sought in the index file's directory, which is
  // opened once and listed at most once for the whole run; the index file
  // is opened through it too.
  data_file_source files(index_path, read_pattern::sequential);
  index_contents index;
  if (outcome read = read_index(index_path, files.directory(), index); !read.ok()) return read;

  live_data_files data_files(index.entries, files);
  if (outcome prepared = prepare_output(sink, index, data_files, files.directory()); !prepared.ok()) return prepared;
  if (!index.table_allocated) {
    // As when the table was allocated before the output was emptied.
    (void)sink.begin();
    return {status::out_of_memory, {}};
  }
  // What is known before the output is emptied fails before it: an
  // existing output stays as it was.
  if (outcome listed = list_entries(index.entries, observer, options); !listed.ok()) return listed;
  if (index.ends_inside_records) return {status::index_cut_short, index_path};
  const std::uint64_t page_bytes = directory_page_size(data_files.count());
  if (options.output_limit != 0 && page_bytes > options.output_limit) return {status::output_limit_reached, {}};
  if (const status begun = sink.begin(); begun != status::ok) return {begun, {}};

  if (outcome page = write_directory_page(index.entries, data_files.count(), sink); !page.ok()) return page;
  if (outcome decoded = decode_set(data_files, data_files.count(), sink, options, observer, page_bytes);
      !decoded.ok()) {
    return decoded;
  }
  return {sink.finish(), {}};
}

// The data file of one live entry, as the only file of a set.
class one_live_file final : public data_file_opener {
 public:
  one_live_file(live_data_files& files, std::size_t live_number) : files_(files), live_number_(live_number) {}
  opened open(std::size_t) override { return files_.open(live_number_); }

 private:
  live_data_files& files_;
  std::size_t live_number_;
};

outcome extract(const std::string& index_path, std::size_t entry_number, output_sink& sink,
                const decode_options& options) {
  data_file_source files(index_path, read_pattern::sequential);
  index_contents index;
  if (outcome read = read_index(index_path, files.directory(), index); !read.ok()) return read;
  if (!index.table_allocated) return {status::out_of_memory, {}};
  if (index.ends_inside_records) return {status::index_cut_short, index_path};
  if (entry_number >= index.entries.size() || !index.entries[entry_number].is_live()) {
    return {status::invalid_argument, {}};
  }
  live_data_files data_files(index.entries, files);
  std::size_t live_number = 0;
  while (&data_files.entry(live_number) != &index.entries[entry_number]) ++live_number;
  if (outcome prepared = prepare_output(sink, index, data_files, files.directory()); !prepared.ok()) return prepared;
  if (const status begun = sink.begin(); begun != status::ok) return {begun, {}};
  one_live_file opener(data_files, live_number);
  if (outcome decoded = decode_set(opener, 1, sink, options, nullptr); !decoded.ok()) return decoded;
  return {sink.finish(), {}};
}

}  // namespace

outcome extract_entry(const std::string& index_path, std::size_t entry_number, output_sink& sink,
                      const decode_options& options) noexcept {
  try {
    return extract(index_path, entry_number, sink, options);
  } catch (const std::bad_alloc&) {
    return {status::out_of_memory, {}};
  }
}

outcome convert_set(const std::string& index_path, output_sink& sink, const decode_options& options,
                    set_observer* observer) noexcept {
  try {
    return convert(index_path, sink, options, observer);
  } catch (const std::bad_alloc&) {
    return {status::out_of_memory, {}};
  }
}

}  // namespace honmon
