#pragma once
// The live entries' data files of an index, numbered in index order, as the
// conversion and the reader open them: through the set's data_file_source.
// A file the output's guard opened (and judged) is the one the data stage
// reads: the source keeps it, and opens it again, should its descriptor go,
// only as that same file.

#include <cstddef>
#include <vector>

#include <honmon/honmon.hpp>

#include "batch/set_dispenser.hpp"
#include "source/data_file_source.hpp"

namespace honmon {

class live_data_files final : public data_file_opener {
 public:
  // Tells `files` the live entries' names.
  live_data_files(const std::vector<index_entry>& entries, data_file_source& files);
  std::size_t count() const { return live_.size(); }
  const index_entry& entry(std::size_t k) const { return *live_[k]; }
  data_file_source& files() { return files_; }

  // Live file `k`, opened once and then kept: its source, or the failure
  // (data_file_not_found with the stored name, or out_of_memory).
  opened open(std::size_t k) override;

 private:
  std::vector<const index_entry*> live_;
  data_file_source& files_;
};

}  // namespace honmon
