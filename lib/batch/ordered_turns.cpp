#include "batch/ordered_turns.hpp"

#include <thread>

#include "platform/platform.hpp"

namespace honmon {

namespace {

// A turn usually comes within microseconds, far sooner than a sleeping
// thread wakes up. The next batch in line spins until its turn, so that the
// write stream never waits on a wake-up; the others spin a little, then
// sleep. Every worker has a CPU of its own, so the spinning takes nothing
// from the others.
constexpr int spins_before_sleeping = 4000;
// Even the next in line yields now and then, in case it shares its CPU
// with the holder of the turn.
constexpr int spins_before_yielding = 1 << 16;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

bool ordered_turns::wait_for(std::size_t sequence) {
  int spins = 0;
  for (;;) {
    const std::uint32_t now = turn_.load(std::memory_order_acquire);
    if (now == sequence) return true;
    if (now == stopped_turn) return false;
    const bool next_in_line = now + std::size_t{1} == sequence;
    if (next_in_line || spins < spins_before_sleeping) {
      relax();
      if (++spins % spins_before_yielding == 0) std::this_thread::yield();
      continue;
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (turn_.load(std::memory_order_seq_cst) == now) platform::wait_on_word(turn_, now);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
}

// Only when somebody sleeps: the common handoff costs no system call.
void ordered_turns::wake_sleepers() {
  if (sleepers_.load(std::memory_order_seq_cst) != 0) platform::wake_word(turn_);
}

void ordered_turns::pass_after(std::size_t sequence) {
  turn_.store(static_cast<std::uint32_t>(sequence + 1), std::memory_order_seq_cst);
  wake_sleepers();
}

void ordered_turns::stop() {
  turn_.store(stopped_turn, std::memory_order_seq_cst);
  wake_sleepers();
}

}  // namespace honmon
