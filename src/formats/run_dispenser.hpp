#pragma once
// Hands out consecutive runs of a data file's blocks to the workers, each
// run numbered in block order and sized to about `run_target_bytes` of
// output by what the runs so far have produced.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>

namespace honmon {

class run_dispenser {
 public:
  struct run {
    std::size_t sequence;
    std::size_t first_block;
    std::size_t end_block;
  };

  run_dispenser(std::size_t block_count, std::size_t run_target_bytes, std::size_t most_blocks,
                std::size_t first_bytes_per_block);

  std::optional<run> next();
  // Reports what a run produced, to size the runs after it.
  void observe(std::size_t blocks, std::size_t produced_bytes);

 private:
  std::mutex mutex_;
  std::size_t block_count_;
  std::size_t run_target_bytes_;
  std::size_t most_blocks_;
  std::size_t next_block_ = 0;
  std::size_t next_sequence_ = 0;
  std::atomic<std::size_t> bytes_per_block_;
};

}  // namespace honmon
