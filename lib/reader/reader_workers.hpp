#pragma once
// The reader's threads: they scan a set's blocks while it opens, and decode
// ahead of reads that advance in order. One small interface, so that what
// runs the work can change without touching the reader.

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
  // Starts up to `count` threads; fewer when the system gives no more.
  explicit reader_workers(unsigned count) noexcept;
  // Tasks still queued are dropped; running ones finish first.
  ~reader_workers();
  reader_workers(const reader_workers&) = delete;
  reader_workers& operator=(const reader_workers&) = delete;

  // Runs `job` on every thread and on the caller's at once, and returns when
  // every run has returned. `job` takes the work it does from a shared
  // counter of its own, so however many run it, the work is done once.
  void run_everywhere(const std::function<void()>& job);
  // Queues `task` for one thread; false when there is none, or no memory.
  bool post(std::function<void()> task) noexcept;

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::function<void()>> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace honmon
