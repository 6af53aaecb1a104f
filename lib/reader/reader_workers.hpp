#pragma once
// The reader's threads: they scan a set's blocks while it opens, and decode
// ahead of reads that advance in order. One small interface, so that what
// runs the work can change without touching the reader.
//
// No thread outlives a call before the first task is posted: a program may
// open a set and then fork (to become a daemon) before it reads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace honmon {

class reader_workers {
 public:
  // Up to `count` threads; fewer when the system gives no more.
  explicit reader_workers(unsigned count) noexcept : most_(count < 1 ? 1 : count) {}
  // Tasks still queued are dropped; running ones finish first.
  ~reader_workers();
  reader_workers(const reader_workers&) = delete;
  reader_workers& operator=(const reader_workers&) = delete;

  // Runs `job` on up to `count` threads at once, the caller's among them,
  // and returns when every run has returned. `job` takes the work it does
  // from a shared counter of its own, so however many run it, the work is
  // done once.
  void run_everywhere(const std::function<void()>& job);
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
  std::vector<std::thread> threads_;
};

}  // namespace honmon
