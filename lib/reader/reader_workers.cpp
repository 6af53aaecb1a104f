#include "reader/reader_workers.hpp"

#include <exception>
#include <new>

namespace honmon {

reader_workers::reader_workers(unsigned count) noexcept {
  try {
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { serve(); });
  } catch (const std::exception&) {
    // std::system_error or std::bad_alloc: fewer threads, never a failure.
  }
}

reader_workers::~reader_workers() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void reader_workers::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (closing_) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

bool reader_workers::post(std::function<void()> task) noexcept {
  if (threads_.empty()) return false;
  try {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  } catch (const std::bad_alloc&) {
    return false;
  }
  work_.notify_one();
  return true;
}

void reader_workers::run_everywhere(const std::function<void()>& job) {
  std::mutex done_mutex;
  std::condition_variable done;
  std::size_t running = 0;
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    {
      const std::lock_guard lock(done_mutex);
      ++running;
    }
    const bool posted = post([&] {
      job();
      const std::lock_guard lock(done_mutex);
      if (--running == 0) done.notify_all();
    });
    if (!posted) {
      const std::lock_guard lock(done_mutex);
      --running;
      break;
    }
  }
  job();
  std::unique_lock lock(done_mutex);
  done.wait(lock, [&] { return running == 0; });
}

}  // namespace honmon
