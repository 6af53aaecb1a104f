#pragma once
// The reader's threads, which decode ahead of reads that advance in order:
// a queue of tasks served by the library's worker threads, started at the
// first task, so that a program may open a set and then fork (to become a
// daemon) before it reads.
//
// A fork waits for the tasks queued and under way to end (none is taken
// meanwhile), so that no block stays claimed by a thread that the child
// does not have and no lock is held by one; the child starts threads of its
// own at its first task.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "batch/worker_threads.hpp"

namespace honmon {

class reader_workers {
 public:
  // Up to `count` threads; fewer when the system gives no more.
  explicit reader_workers(unsigned count);
  // Tasks still queued are dropped; running ones finish first.
  ~reader_workers();
  reader_workers(const reader_workers&) = delete;
  reader_workers& operator=(const reader_workers&) = delete;

  unsigned count() const { return most_; }
  // Queues `task` for a thread, starting the threads at the first; false
  // when there is none, or no memory, or while the process forks.
  bool post(std::function<void()> task) noexcept;

  // For the tests: whether a fork waits for this one's tasks.
  bool holding_for_fork();

  // The fork's steps, for every reader_workers of the process.
  void hold_for_fork() noexcept;
  void go_on_after_fork() noexcept;
  void start_afresh_in_child() noexcept;

 private:
  struct crew;  // the threads with their queue and lock
  static void serve(crew& served);

  unsigned most_;
  std::unique_ptr<crew> crew_;  // null in a child that had no memory for one: no reading ahead
};

}  // namespace honmon
