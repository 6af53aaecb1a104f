// The reader's threads across a fork: the fork waits for the tasks under
// way, and the child serves its tasks on threads of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "reader/reader_workers.hpp"
#include "support/sanitizers.hpp"
#include "support/system.hpp"

namespace honmon {
namespace {

using namespace std::chrono_literals;

TEST(ReaderWorkers, AForkWaitsForTheTaskUnderWayAndTheChildServesTasksOnThreadsOfItsOwn) {
  HONMON_SKIP_UNLESS_POSIX("fork");
  reader_workers workers(2);
  // A task held until the fork waits for it: in the child it must have
  // ended (a task cut off by the fork leaves its blocks claimed forever).
  std::atomic<bool> gate_open{false};
  std::atomic<bool> finished{false};
  ASSERT_TRUE(workers.post([&] {
    while (!gate_open) std::this_thread::sleep_for(1ms);
    finished = true;
  }));
  int child_status = -1;
  std::thread forker([&] {
    child_status = testing::status_of_child([&] {
      if (!finished) return 3;
      if (testing::under_thread_sanitizer) return 0;  // it cannot start the child's threads
      std::promise<void> ran;
      std::future<void> done = ran.get_future();
      if (!workers.post([&] { ran.set_value(); })) return 4;
      return done.wait_for(20s) == std::future_status::ready ? 0 : 5;
    });
  });
  bool fork_waited = false;
  for (int tries = 0; tries < 20000 && !(fork_waited = workers.holding_for_fork()); ++tries) {
    std::this_thread::sleep_for(1ms);
  }
  gate_open = true;
  forker.join();
  EXPECT_TRUE(fork_waited) << "the fork did not wait for the task under way";
  EXPECT_EQ(child_status, 0) << "3: the task was cut off; 4: no thread in the child; 5: its task never ran";
  EXPECT_FALSE(workers.holding_for_fork());
  // The parent's threads go on.
  std::promise<void> ran;
  std::future<void> done = ran.get_future();
  ASSERT_TRUE(workers.post([&] { ran.set_value(); }));
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
}

}  // namespace
}  // namespace honmon
