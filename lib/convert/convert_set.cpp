// The whole conversion, from the index path to the last byte of output.

#include <honmon/honmon.hpp>

#include <new>

#include "batch/decode_set.hpp"
#include "batch/sink_append.hpp"
#include "convert/index_reader.hpp"
#include "convert/live_data_files.hpp"
#include "convert/prepare_output.hpp"
#include "format/directory_page.hpp"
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

outcome convert(const std::string& index_path, output_sink& sink, const decode_options& options,
                set_observer* observer) {
  // The data files are sought in the index file's directory, which is
  // opened once and listed at most once for the whole run; the index file
  // is opened through it too.
  data_file_source files(index_path, read_pattern::sequential, data_file_source::while_descriptors_last);
  index_contents index;
  if (outcome read = read_index(index_path, files.directory(), index); !read.ok()) return read;

  live_data_files data_files(index.entries, files);
  if (outcome prepared = prepare_output(sink, index, data_files, files.directory(), output_folder_use::checks_only); !prepared.ok()) return prepared;
  if (options.progress != nullptr) {
    // Every data file opened now for the total (a file_sink's checks opened
    // them already); a failure is the decoding's to report, at its turn.
    for (std::size_t k = 0; k < data_files.count(); ++k) (void)files.open(k);
    options.progress->data_bytes = files.opened_bytes();
    files.count_reads(&options.progress->data_read);
  }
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

}  // namespace

outcome convert_set(const std::string& index_path, output_sink& sink, const decode_options& options,
                    set_observer* observer) noexcept {
  try {
    return convert(index_path, sink, options, observer);
  } catch (const std::bad_alloc&) {
    return {status::out_of_memory, {}};
  }
}

}  // namespace honmon
