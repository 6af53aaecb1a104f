/*
 * Passes one turn around the workers through a slot per worker, which holds the run that worker
 * may append.
 */
#include "formats/ordered_turns.hpp"

namespace honmon {

ordered_turns::ordered_turns(unsigned workers)
    : workers_(workers), allowed_run_(new std::atomic<std::size_t>[workers]) {
  // Run 0 has no predecessor to pass it the turn.
  allowed_run_[0].store(0);
  for (unsigned w = 1; w < workers; ++w) allowed_run_[w].store(not_yet);
}

bool ordered_turns::wait_for(std::size_t run) {
  auto& allowed = allowed_run_[run % workers_];
  for (;;) {
    const std::size_t now = allowed.load(std::memory_order_acquire);
    if (now == run) return true;
    if (now == stopped) return false;
    // Sleeps only while the slot still holds `now`, so a store made since the load is not missed.
    allowed.wait(now, std::memory_order_acquire);
  }
}

void ordered_turns::pass_after(std::size_t run) {
  // With 4 workers, finishing run 6 stores 7 in slot 3.
  auto& next = allowed_run_[(run + 1) % workers_];
  next.store(run + 1, std::memory_order_release);
  next.notify_one();
}

void ordered_turns::stop() {
  for (unsigned w = 0; w < workers_; ++w) {
    allowed_run_[w].store(stopped, std::memory_order_release);
    allowed_run_[w].notify_one();
  }
}

}  // namespace honmon
