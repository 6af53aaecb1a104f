#include "batch/ordered_turns.hpp"

namespace honmon {

namespace {

// A turn usually comes within microseconds, far sooner than a sleeping
// thread wakes up: spin a little before sleeping. Every worker has a CPU of
// its own, so the spinning takes nothing from the others.
constexpr int spins_before_sleeping = 4000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

bool ordered_turns::wait_for(std::size_t sequence) {
  int spins = 0;
  for (;;) {
    const std::size_t now = turn_.load(std::memory_order_acquire);
    if (now == sequence) return true;
    if (now == stopped_turn) return false;
    if (spins < spins_before_sleeping) {
      ++spins;
      relax();
    } else {
      turn_.wait(now, std::memory_order_acquire);
    }
  }
}

void ordered_turns::pass_after(std::size_t sequence) {
  turn_.store(sequence + 1, std::memory_order_release);
  turn_.notify_all();
}

void ordered_turns::stop() {
  turn_.store(stopped_turn, std::memory_order_release);
  turn_.notify_all();
}

}  // namespace honmon
