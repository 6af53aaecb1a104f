#pragma once
// Hands the right to append to the output from one batch of blocks to the
// next, in the order the batches were handed out, among several workers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace honmon {

class ordered_turns {
 public:
  // Blocks until batch `sequence` may append. False when the decoding was
  // stopped before its turn came.
  bool wait_for(std::size_t sequence);
  // Called by the holder of `sequence`'s turn once it has appended all of it.
  void pass_after(std::size_t sequence);
  // Called by a turn holder that failed: no later batch appends anything.
  void stop();

 private:
  // Batches are numbered within one data file: at most one per block.
  static constexpr std::uint32_t stopped_turn = std::numeric_limits<std::uint32_t>::max();
  void wake_sleepers();

  std::atomic<std::uint32_t> turn_{0};
  std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace honmon
