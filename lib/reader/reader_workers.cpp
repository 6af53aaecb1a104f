#include "reader/reader_workers.hpp"

#include <exception>
#include <new>

namespace honmon {

reader_workers::~reader_workers() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void reader_workers::run_everywhere(const std::function<void()>& job) {
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(most_ - 1);
    for (unsigned i = 1; i < most_; ++i) helpers.emplace_back(job);
  } catch (const std::exception&) {
    // std::system_error or std::bad_alloc: fewer threads, never a failure.
  }
  job();
  for (std::thread& helper : helpers) helper.join();
}

// Under the lock.
void reader_workers::start_threads() {
  started_ = true;
  try {
    threads_.reserve(most_);
    for (unsigned i = 0; i < most_; ++i) threads_.emplace_back([this] { serve(); });
  } catch (const std::exception&) {
  }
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
  {
    const std::lock_guard lock(mutex_);
    if (!started_) start_threads();
    if (threads_.empty()) return false;
    try {
      queue_.push_back(std::move(task));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  work_.notify_one();
  return true;
}

}  // namespace honmon
