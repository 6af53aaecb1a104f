// The whole conversion, from the index path to the last byte of output.

#include <honmon/honmon.hpp>

#include <new>

#include "batch/decode_set.hpp"
#include "batch/sink_append.hpp"
#include "convert/index_reader.hpp"
#include "convert/set_inputs.hpp"
#include "format/directory_page.hpp"
#include "location/open_any_case.hpp"

namespace honmon {

namespace {

// An opened data file as the decoder reads it; it closes with the source.
class opened_data_file final : public data_source {
 public:
  explicit opened_data_file(platform::file file) : file_(std::move(file)) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    return file_.read_at(offset, dst, size);
  }

 private:
  platform::file file_;
};

// The live entries' data files, found in the index file's directory, which
// is told their names so that one listing serves them all.
class live_data_files final : public data_file_opener {
 public:
  live_data_files(const std::vector<index_entry>& entries, data_directory& directory) : directory_(directory) {
    std::vector<std::string> names;
    for (const index_entry& entry : entries) {
      if (!entry.is_live()) continue;
      live_.push_back(&entry);
      names.push_back(entry.name);
    }
    directory_.expect(names);
  }
  std::size_t count() const { return live_.size(); }

  opened open(std::size_t k) override {
    const index_entry& entry = *live_[k];
    lookup data_file = directory_.open_any_case(entry.name);
    opened file;
    if (!data_file) {
      const auto cause = data_file.cause;
      file.failure = cause == platform::failure_cause::no_memory ? outcome{status::out_of_memory, {}}
                                                                  : outcome{status::data_file_not_found, entry.name};
      file.out_of_resources = cause == platform::failure_cause::no_resources;
      return file;
    }
    file.path = std::move(data_file.path);
    file.source = std::make_unique<opened_data_file>(std::move(data_file.handle));
    return file;
  }

 private:
  std::vector<const index_entry*> live_;
  data_directory& directory_;
};

outcome list_entries(const std::vector<index_entry>& entries, set_observer* observer) {
  if (observer == nullptr) return {};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!observer->entry_listed(static_cast<unsigned>(i), entries[i])) return {status::stopped, {}};
  }
  return {};
}

outcome write_directory_page(const std::vector<index_entry>& entries, std::size_t live_count, output_sink& sink) {
  const auto page = build_directory_page(entries, static_cast<unsigned>(live_count));
  const byte_span piece(page);
  return {append_to_sink(sink, std::span(&piece, 1)), {}};
}

outcome convert(const std::string& index_path, output_sink& sink, const decode_options& options,
                set_observer* observer) {
  index_contents index;
  if (outcome read = read_index(index_path, index); !read.ok()) return read;

  // The data files are sought in the index file's directory, which is
  // listed at most once for the whole run.
  data_directory directory(dir_of_path(index_path));
  live_data_files data_files(index.entries, directory);
  if (const status begun = sink.begin(set_inputs(index.identity, directory, index.entries)); begun != status::ok) {
    return {begun, {}};
  }
  if (!index.table_allocated) return {status::out_of_memory, {}};
  if (outcome listed = list_entries(index.entries, observer); !listed.ok()) return listed;
  if (index.ends_inside_records) return {status::index_cut_short, index_path};

  if (outcome page = write_directory_page(index.entries, data_files.count(), sink); !page.ok()) return page;
  const std::uint64_t page_bytes = directory_page_size(data_files.count());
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
