// The whole conversion, from the index path to the last byte of output.

#include <honmon/honmon.hpp>

#include <new>

#include "convert/index_reader.hpp"
#include "convert/set_inputs.hpp"
#include "format/directory_page.hpp"
#include "location/open_any_case.hpp"

namespace honmon {

namespace {

// An opened data file as the decoder reads it.
class opened_data_file final : public data_source {
 public:
  explicit opened_data_file(const platform::file& file) : file_(file) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    return file_.read_at(offset, dst, size);
  }

 private:
  const platform::file& file_;
};

outcome list_entries(const std::vector<index_entry>& entries, set_observer* observer) {
  if (observer == nullptr) return {};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!observer->entry_listed(static_cast<unsigned>(i), entries[i])) return {status::stopped, {}};
  }
  return {};
}

outcome write_directory_page(const std::vector<index_entry>& entries, output_sink& sink) {
  unsigned live_count = 0;
  for (const index_entry& entry : entries) live_count += entry.is_live() ? 1 : 0;
  const auto page = build_directory_page(entries, live_count);
  const byte_span piece(page);
  if (!sink.append(std::span(&piece, 1))) return {status::write_failed, {}};
  return {};
}

outcome convert_entry(const index_entry& entry, data_directory& directory, output_sink& sink,
                      const decode_options& options, set_observer* observer) {
  const lookup data_file = directory.open_any_case(entry.name);
  if (!data_file) {
    if (data_file.cause == platform::failure_cause::no_memory) return {status::out_of_memory, {}};
    return {status::data_file_not_found, entry.name};
  }
  if (observer != nullptr && !observer->data_file_opened(data_file.path)) return {status::stopped, {}};
  const opened_data_file source(data_file.handle);
  const status decoded = decode_data_file(source, sink, options);
  if (decoded == status::data_file_cut_short) return {decoded, data_file.path};
  return {decoded, {}};
}

outcome convert(const std::string& index_path, output_sink& sink, const decode_options& options,
                set_observer* observer) {
  index_contents index;
  if (outcome read = read_index(index_path, index); !read.ok()) return read;

  // The data files are sought in the index file's directory, which is
  // listed at most once for the whole run.
  data_directory directory(dir_of_path(index_path));
  std::vector<std::string> live_names;
  for (const index_entry& entry : index.entries) {
    if (entry.is_live()) live_names.push_back(entry.name);
  }
  directory.expect(live_names);
  if (const status begun = sink.begin(set_inputs(index.identity, directory, index.entries)); begun != status::ok) {
    return {begun, {}};
  }
  if (!index.table_allocated) return {status::out_of_memory, {}};
  if (outcome listed = list_entries(index.entries, observer); !listed.ok()) return listed;
  if (index.ends_inside_records) return {status::index_cut_short, index_path};

  if (outcome page = write_directory_page(index.entries, sink); !page.ok()) return page;
  for (const index_entry& entry : index.entries) {
    if (!entry.is_live()) continue;
    if (outcome converted = convert_entry(entry, directory, sink, options, observer); !converted.ok()) {
      return converted;
    }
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
