#pragma once
// The live entries' data files of an index, found in the index file's
// directory by the case search, which is told their names so that one
// listing serves them all. Both the conversion and the reader open them so.

#include <cstddef>
#include <vector>

#include <honmon/honmon.hpp>

#include "batch/set_dispenser.hpp"
#include "location/open_any_case.hpp"

namespace honmon {

class live_data_files final : public data_file_opener {
 public:
  live_data_files(const std::vector<index_entry>& entries, data_directory& directory);
  std::size_t count() const { return live_.size(); }
  const index_entry& entry(std::size_t k) const { return *live_[k]; }

  // Live file `k`: data_file_not_found with the stored name, or out_of_memory.
  opened open(std::size_t k) override;
  // The same as the handle the case search opened, and the failure of a
  // search that found nothing.
  lookup find(std::size_t k) { return directory_.open_any_case(live_[k]->name); }
  outcome failure_of(std::size_t k, const lookup& not_found) const;

 private:
  std::vector<const index_entry*> live_;
  data_directory& directory_;
};

}  // namespace honmon
