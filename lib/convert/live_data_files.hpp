#pragma once
// The live entries' data files of an index, found in the index file's
// directory by the case search, which is told their names so that one
// listing serves them all. Both the conversion and the reader open them so.
// A file the output's guard opened (and judged) is held here, and handed to
// the data stage as it is: it is never sought or opened a second time.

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

  // Live file `k` as the case search finds it now.
  lookup find(std::size_t k) { return directory_.open_any_case(live_[k]->name); }
  // Keeps the file found for live file `k`, for open(k) to hand out.
  void hold(std::size_t k, lookup found);
  bool holds_any() const { return held_count_ > 0; }
  // Closes every file held: the descriptors are needed elsewhere.
  void release_held();

  // Live file `k`, the one held or else found now: data_file_not_found with
  // the stored name, or out_of_memory.
  opened open(std::size_t k) override;
  // The failure of a search for live file `k` that found nothing.
  outcome failure_of(std::size_t k, const lookup& not_found) const;

 private:
  std::vector<const index_entry*> live_;
  std::vector<lookup> held_;  // by live file, once the guard holds any
  std::size_t held_count_ = 0;
  data_directory& directory_;
};

}  // namespace honmon
