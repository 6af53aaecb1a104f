#pragma once
// Hands the right to append to the output from one run of blocks to the next,
// in order, among workers that own every `workers`-th run. Only the worker
// that owns the next run is woken.

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>

namespace honmon {

class ordered_turns {
 public:
  explicit ordered_turns(unsigned workers);

  // Blocks until `run` (owned by worker run % workers) may append. False when
  // the decoding was stopped before that turn came.
  bool wait_for(std::size_t run);
  // Called by the holder of `run`'s turn when it has appended all of it.
  void pass_after(std::size_t run);
  // Called by a turn holder that failed: no later run appends anything.
  void stop();

 private:
  static constexpr std::size_t stopped = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t not_yet = stopped - 1;

  unsigned workers_;
  // For each worker, the run it may append now.
  std::unique_ptr<std::atomic<std::size_t>[]> allowed_run_;
};

}  // namespace honmon
