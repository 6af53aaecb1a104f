/*
 * Opens an index file through its folder and turns its header and records into an index_contents.
 * Both read_index overloads share one path, differing only in whether an already open folder is
 * offered for the lookup. Failures up to the header are returned as outcomes; later ones are left
 * as flags in the result, with an ok outcome, so callers must check those too.
 */
#include "convert/index_reader.hpp"

#include <array>
#include <new>
#include <optional>

#include "format/index_file.hpp"
#include "location/folder_of_path.hpp"

namespace honmon {

namespace {

platform::opened open_index(const std::string& path, const data_directory* data_files) {
  const std::optional<open_folder_of_set> set =
      data_files != nullptr ? std::optional<open_folder_of_set>({data_files->path(), data_files->folder()})
                            : std::nullopt;
  const folder_of_path in(path, set ? &*set : nullptr);
  // The empty handle carries the folder's error on, so the caller reports it like a failed open of
  // the file itself.
  if (in.folder() == nullptr) return {platform::file(), in.cause(), in.error()};
  return in.folder()->open_for_reading(in.name());
}

outcome read_opened_index(const std::string& path, platform::opened opened, index_contents& index) {
  if (!opened.handle) return {status::index_not_opened, path, platform::error_text(opened.error)};
  platform::file& file = opened.handle;
  index.identity = file.identity().value_or(platform::file_identity{});
  index.modified = file.modified().value_or(platform::file_time{});

  std::array<std::uint8_t, index_header_size> header{};
  const platform::sequential_read header_read = file.read(header.data(), header.size());
  if (header_read.failed) return {status::index_cut_short, path};
  // A header cut short without a read error gets this far, and is judged by the bytes that did
  // arrive.
  const auto count = read_index_header(std::span(header.data(), header_read.bytes));
  if (!count) return {status::not_index_file, path};

  try {
    index.entries.reserve(*count);
  } catch (const std::bad_alloc&) {
    // Ok is returned with no entries; only this flag tells it from an index without records.
    index.table_allocated = false;
    return {};
  }
  std::array<std::uint8_t, index_max_size - index_header_size> records{};
  const std::size_t wanted = *count * index_record_size;
  // A read error among the records ends them like the end of the file: the
  // records before it are listed, then the run fails.
  const std::size_t whole = file.read(records.data(), wanted).bytes / index_record_size;
  for (std::size_t i = 0; i < whole; ++i) {
    const std::span<const std::uint8_t, index_record_size> record(&records[i * index_record_size],
                                                                   index_record_size);
    index.entries.push_back(read_index_entry(record));
  }
  // The division above drops a partial record: if the header counts 5 and the bytes end midway
  // through the fourth, `whole` is 3, three entries are kept and this becomes true.
  index.ends_inside_records = whole < *count;
  return {};
}

}  // namespace

outcome read_index(const std::string& path, const data_directory& data_files, index_contents& index) {
  return read_opened_index(path, open_index(path, &data_files), index);
}

outcome read_index(const std::string& path, index_contents& index) {
  return read_opened_index(path, open_index(path, nullptr), index);
}

}  // namespace honmon
