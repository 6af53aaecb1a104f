#pragma once
// Builds a salvage's map as the output is written: each lost range in
// output order, joined to the one before when it continues or overlaps it
// for the same entry and cause.

#include <honmon/salvage.hpp>

namespace honmon {

class loss_recorder {
 public:
  explicit loss_recorder(salvage_map& map) : map_(map) {}
  void lose(std::uint64_t begin, std::uint64_t end, loss_cause cause, std::size_t entry, const std::string& name,
            const std::string& data_file) {
    if (begin >= end) return;
    if (!map_.lost.empty()) {
      lost_range& last = map_.lost.back();
      if (begin <= last.end && last.cause == cause && last.entry == entry) {
        last.end = end > last.end ? end : last.end;
        return;
      }
    }
    map_.lost.push_back({begin, end, cause, entry, name, data_file});
  }

 private:
  salvage_map& map_;
};

}  // namespace honmon
