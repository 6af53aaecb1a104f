/*
 * Entries that are not live are skipped and the rest numbered from 0, the same number the source
 * takes in open, path and size: the second live entry is k = 1.
 */
#include "convert/live_data_files.hpp"

#include <string>

namespace honmon {

live_data_files::live_data_files(const std::vector<index_entry>& entries, data_file_source& files) : files_(files) {
  std::vector<std::string> names;
  for (const index_entry& entry : entries) {
    if (!entry.is_live()) continue;
    // Points into the caller's vector, which must stay alive and unmoved.
    live_.push_back(&entry);
    names.push_back(entry.name);
  }
  files_.expect(names);
}

data_file_opener::opened live_data_files::open(std::size_t k) {
  opened file;
  file.failure = files_.open(k);
  if (!file.failure.ok()) {
    file.out_of_resources = files_.ran_out(k);
    return file;
  }
  file.path = files_.path(k);
  file.size = files_.size(k);
  file.source = files_.source(k);
  return file;
}

}  // namespace honmon
