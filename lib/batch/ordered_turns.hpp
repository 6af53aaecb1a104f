#pragma once
// Hands the right to append to the output from one batch of blocks to the
// next, in the order the batches were handed out, among several workers.

#include <atomic>
#include <cstddef>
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
  static constexpr std::size_t stopped_turn = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> turn_{0};
};

}  // namespace honmon
