#pragma once
// Hands out consecutive batches of a data file's blocks to the workers, each
// batch numbered in block order and sized to about `batch_target_bytes` of
// output by what the batches so far have produced.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>

namespace honmon {

class batch_dispenser {
 public:
  struct batch {
    std::size_t sequence;
    std::size_t first_block;
    std::size_t end_block;
  };

  batch_dispenser(std::size_t block_count, std::size_t batch_target_bytes, std::size_t most_blocks,
                std::size_t first_bytes_per_block);

  std::optional<batch> next();
  // Reports what a batch produced, to size the batches after it.
  void observe(std::size_t blocks, std::size_t produced_bytes);

 private:
  std::mutex mutex_;
  std::size_t block_count_;
  std::size_t batch_target_bytes_;
  std::size_t most_blocks_;
  std::size_t next_block_ = 0;
  std::size_t next_sequence_ = 0;
  std::atomic<std::size_t> bytes_per_block_;
};

}  // namespace honmon
