#pragma once
// Waiting for a condition that another thread makes true: a short spin, then
// sleep. A waiter spins only briefly, since on a busy machine the thread it
// waits for may need this very CPU; then it sleeps on a word that every
// change of the condition bumps.
//
// Why the orderings are sequentially consistent: a waiter counts itself in
// `sleepers` and then reads `changes` once more; a waker bumps `changes`
// and then reads `sleepers`. In the single total order of these four
// operations either the waker sees the sleeper (and wakes it), or the waiter
// sees the new count (and does not sleep). With acquire and release alone
// both could read the old values, and a sleeper would miss its wake-up.

#include <atomic>
#include <cstdint>

#include "platform/platform.hpp"

namespace honmon {

// What a wake_word is made of: the system's atomic words, its sleep on a
// word, and the processor's pause. A test puts steps of its own in their
// place, to try every order of a waiter's and a waker's steps.
struct system_wake_parts {
  using word = std::atomic<std::uint32_t>;
  // A few microseconds of spinning before the first sleep.
  static constexpr int spins_before_sleeping = 200;
  static void wait_on_word(const word& w, std::uint32_t old) { platform::wait_on_word(w, old); }
  static void wake_word(word& w) { platform::wake_word(w); }
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
};

template <class Parts>
class basic_wake_word {
 public:
  // Spins this many times before it first sleeps.
  static constexpr int spins_before_sleeping = Parts::spins_before_sleeping;
  // Where a waker wakes this waiter early, because its condition is about
  // to hold, the waiter spins this much longer after a wake-up before it
  // sleeps again: some tens of microseconds.
  static constexpr int spins_after_early_wake = 1000;

  // Returns once `holds()` is true. `holds` is checked after each change;
  // after each wake-up it spins `spins_after_wake` times before sleeping
  // again.
  template <class Condition>
  void wait_until(Condition holds, int spins_after_wake = spins_before_sleeping) {
    if (spin(holds, spins_before_sleeping)) return;
    for (;;) {
      const std::uint32_t seen = changes_.load(std::memory_order_seq_cst);
      if (holds()) return;
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (changes_.load(std::memory_order_seq_cst) == seen) Parts::wait_on_word(changes_, seen);
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
      if (spin(holds, spins_after_wake)) return;
    }
  }

  // After a change that may make a waiter's condition true, or shortly
  // before one (an early wake, so that the waiter's wake-up overlaps the last
  // of the work it waits for). Costs no system call when nobody sleeps.
  void changed() {
    changes_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0) Parts::wake_word(changes_);
  }

  // How many threads sleep here now (for tests that wait until they do).
  std::uint32_t sleepers() const { return sleepers_.load(std::memory_order_seq_cst); }

 private:
  template <class Condition>
  static bool spin(Condition& holds, int times) {
    for (int i = 0; i < times; ++i) {
      if (holds()) return true;
      Parts::relax();
    }
    return holds();
  }

  typename Parts::word changes_{0};
  typename Parts::word sleepers_{0};
};

using wake_word = basic_wake_word<system_wake_parts>;

}  // namespace honmon
