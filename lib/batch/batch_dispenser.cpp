/*
 * Claims block ranges under a mutex, so that sequences and ranges advance together without gaps,
 * sized by an atomic estimate that each observe() of a nonempty batch replaces.
 */
#include "batch/batch_dispenser.hpp"

#include <algorithm>

namespace honmon {

batch_dispenser::batch_dispenser(std::size_t block_count, std::size_t batch_target_bytes,
                             std::size_t most_blocks, std::size_t first_bytes_per_block)
    : block_count_(block_count), batch_target_bytes_(batch_target_bytes), most_blocks_(most_blocks),
      bytes_per_block_(std::max<std::size_t>(first_bytes_per_block, 1)) {}

std::optional<batch_dispenser::batch> batch_dispenser::next() {
  const std::size_t per_block = bytes_per_block_.load(std::memory_order_relaxed);
  // A target of 1000 at 300 bytes per block gives 3; a block above the target gives 0, raised to 1
  // so that next() still advances.
  const std::size_t blocks = std::clamp<std::size_t>(batch_target_bytes_ / per_block, 1, most_blocks_);
  std::lock_guard lock(mutex_);
  if (next_block_ == block_count_) return std::nullopt;
  const batch claimed{next_sequence_++, next_block_, std::min(block_count_, next_block_ + blocks)};
  next_block_ = claimed.end_block;
  return claimed;
}

void batch_dispenser::observe(std::size_t blocks, std::size_t produced_bytes) {
  if (blocks == 0) return;
  // At least 1, since next() divides by it.
  bytes_per_block_.store(std::max<std::size_t>(produced_bytes / blocks, 1), std::memory_order_relaxed);
}

}  // namespace honmon
