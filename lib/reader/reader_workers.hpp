#pragma once
// The reader's threads, which decode ahead of reads that advance in order:
// a queue of tasks served by the library's worker threads, started at the
// first task, so that a program may open a set and then fork (to become a
// daemon) before it reads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "batch/worker_threads.hpp"

namespace honmon {

class reader_workers {
 public:
  // Up to `count` threads; fewer when the system gives no more.
  explicit reader_workers(unsigned count) : most_(count < 1 ? 1 : count) {}
  // Tasks still queued are dropped; running ones finish first.
  ~reader_workers();
  reader_workers(const reader_workers&) = delete;
  reader_workers& operator=(const reader_workers&) = delete;

  unsigned count() const { return most_; }
  // Queues `task` for a thread, starting the threads at the first; false
  // when there is none, or no memory.
  bool post(std::function<void()> task) noexcept;

 private:
  void serve();
  void start_threads();

  unsigned most_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::function<void()>> queue_;
  bool started_ = false;
  bool closing_ = false;
  worker_threads threads_;
};

}  // namespace honmon
