#pragma once
// Reads the whole index file: its header, then every whole record.

#include <string>
#include <vector>

#include <honmon/honmon.hpp>

#include "location/open_any_case.hpp"
#include "platform/platform.hpp"

namespace honmon {

struct index_contents {
  platform::file_identity identity;  // of the index file, which the output must never be
  platform::file_time modified;      // of the index file
  bool ends_inside_records = false;  // the file ended, or failed, before the last record
  bool table_allocated = true;       // false: reported once the output exists
  std::vector<index_entry> entries;  // the records that were read whole
};

// index_not_opened, not_index_file or index_cut_short (a failed header read),
// with the index path; otherwise ok and `index` filled in. The index file is
// opened through the handle of `data_files`, the directory its data files
// are sought in, when that is the folder it lies in (as it is unless, on
// POSIX, the path's directory is cut at a backslash): the index and its data
// files then come from one folder, however its path changes meanwhile.
outcome read_index(const std::string& path, const data_directory& data_files, index_contents& index);
// The same, with the index file's folder opened for it alone.
outcome read_index(const std::string& path, index_contents& index);

}  // namespace honmon
