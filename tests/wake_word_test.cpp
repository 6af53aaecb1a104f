// The wake-up of a sleeping waiter, checked in every order of the steps of
// one waiter and one waker: the atomics and the sleep of wake_word go
// through a scheduler that lets one thread run at a time, from one step to
// the next, and tries each order in turn. A waiter left asleep while its
// condition holds, with nobody left to wake it, fails the test: a lost
// wake-up, found by an assertion in every run rather than by a hang once in
// a while.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/wake_word.hpp"

namespace honmon {
namespace {

constexpr int thread_count = 2;  // the waiter and the waker

// Runs the steps of the threads one at a time, in the order a schedule
// says. A step is an atomic operation, a sleep or a wake-up.
class scheduler {
 public:
  // A thread's next step waits here until the thread is told to run it.
  void step() {
    std::unique_lock lock(mutex_);
    threads_[index()].at_step = true;
    if (running_ == self) running_ = -1;  // this thread's turn ends here
    changed_.notify_all();
    changed_.wait(lock, [&] { return running_ == self; });
    threads_[index()].at_step = false;
  }
  // Within a step: sleeps while `word` holds `old`, as the system's sleep on
  // a word does, until a wake-up of that word.
  void sleep_on(const void* word, bool still_old) {
    if (!still_old) return;
    std::unique_lock lock(mutex_);
    threads_[index()].asleep_on = word;
    running_ = -1;
    changed_.notify_all();
    changed_.wait(lock, [&] { return threads_[index()].asleep_on == nullptr && running_ == self; });
    threads_[index()].at_step = false;
  }
  void wake(const void* word) {
    const std::lock_guard lock(mutex_);
    for (thread_state& t : threads_) {
      if (t.asleep_on == word) {
        t.asleep_on = nullptr;
        t.at_step = true;
      }
    }
  }

  // Runs `bodies` in the order `schedule` gives (each choice an index into
  // the threads that can run; beyond it, the first), and returns the choices
  // made with how many there were at each. `left_asleep` is set when a
  // thread is left asleep with nobody to wake it.
  std::vector<std::pair<int, int>> run(const std::array<std::function<void()>, thread_count>& bodies,
                                       const std::vector<int>& schedule, bool& left_asleep) {
    threads_ = {};
    running_ = -1;
    std::vector<std::thread> started;
    for (int i = 0; i < thread_count; ++i) {
      started.emplace_back([this, i, &bodies] {
        self = i;
        step();
        bodies[static_cast<std::size_t>(i)]();
        const std::lock_guard lock(mutex_);
        threads_[static_cast<std::size_t>(i)].done = true;
        running_ = -1;
        changed_.notify_all();
      });
    }
    std::vector<std::pair<int, int>> made;
    left_asleep = false;
    for (;;) {
      std::unique_lock lock(mutex_);
      // Every thread at a step, asleep or done, none running.
      changed_.wait(lock, [&] {
        if (running_ != -1) return false;
        for (const thread_state& t : threads_) {
          if (!t.at_step && t.asleep_on == nullptr && !t.done) return false;
        }
        return true;
      });
      std::vector<int> can_run;
      bool any_asleep = false;
      for (int i = 0; i < thread_count; ++i) {
        const thread_state& t = threads_[static_cast<std::size_t>(i)];
        if (t.asleep_on != nullptr) any_asleep = true;
        if (t.at_step && t.asleep_on == nullptr && !t.done) can_run.push_back(i);
      }
      if (can_run.empty()) {
        if (!any_asleep) break;
        // Nobody can wake the sleeper: record it, then wake it so that the
        // threads end.
        left_asleep = true;
        for (thread_state& t : threads_) {
          if (t.asleep_on != nullptr) {
            t.asleep_on = nullptr;
            t.at_step = true;
          }
        }
        continue;
      }
      const std::size_t n = made.size();
      const int choice = n < schedule.size() ? schedule[n] : 0;
      made.emplace_back(choice, static_cast<int>(can_run.size()));
      running_ = can_run[static_cast<std::size_t>(choice)];
      changed_.notify_all();
    }
    for (std::thread& t : started) t.join();
    return made;
  }

  static thread_local int self;

 private:
  static std::size_t index() { return static_cast<std::size_t>(self); }
  struct thread_state {
    bool at_step = false;
    bool done = false;
    const void* asleep_on = nullptr;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<thread_state, thread_count> threads_{};
  int running_ = -1;
};

thread_local int scheduler::self = -1;
scheduler* current = nullptr;

// A word whose every operation is a step of its thread.
class scheduled_word {
 public:
  explicit scheduled_word(std::uint32_t value) : value_(value) {}
  std::uint32_t load(std::memory_order) const {
    current->step();
    return value_;
  }
  std::uint32_t fetch_add(std::uint32_t n, std::memory_order) {
    current->step();
    return std::exchange(value_, value_ + n);
  }
  std::uint32_t fetch_sub(std::uint32_t n, std::memory_order) {
    current->step();
    return std::exchange(value_, value_ - n);
  }
  std::uint32_t value() const { return value_; }

 private:
  std::uint32_t value_;
};

struct scheduled_system {
  using word = scheduled_word;
  static constexpr int spins_before_sleeping = 1;
  static void wait_on_word(const word& w, std::uint32_t old) {
    current->step();
    current->sleep_on(&w, w.value() == old);
  }
  static void wake_word(word& w) {
    current->step();
    current->wake(&w);
  }
  static void relax() {}
};

// The next schedule after `made` in depth-first order; empty after the last.
std::vector<int> next_schedule(const std::vector<std::pair<int, int>>& made) {
  std::vector<int> next;
  for (const auto& [choice, options] : made) next.push_back(choice);
  while (!next.empty()) {
    const std::size_t last = next.size() - 1;
    if (next[last] + 1 < made[last].second) {
      ++next[last];
      return next;
    }
    next.pop_back();
  }
  return next;
}

TEST(WakeWord, NoOrderOfAWaiterAndAWakerLeavesTheWaiterAsleep) {
  scheduler schedule;
  current = &schedule;
  int orders = 0;
  std::vector<int> order;
  do {
    basic_wake_word<scheduled_system> word;
    bool condition = false;  // read and written only by the thread that runs
    const std::array<std::function<void()>, thread_count> bodies = {
        [&] { word.wait_until([&] { return condition; }); },
        [&] {
          condition = true;
          word.changed();
        },
    };
    bool left_asleep = false;
    const auto made = schedule.run(bodies, order, left_asleep);
    std::string steps;
    for (const auto& [choice, options] : made) steps += std::to_string(choice);
    ASSERT_FALSE(left_asleep) << "the waiter slept through the change, in the order " << steps;
    ++orders;
    order = next_schedule(made);
  } while (!order.empty());
  current = nullptr;
  std::printf("%d orders of the steps of a waiter and a waker\n", orders);
  EXPECT_GT(orders, 10) << "the orders of the two threads' steps were not all tried";
}

}  // namespace
}  // namespace honmon
