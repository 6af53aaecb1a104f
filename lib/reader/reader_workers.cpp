/*
 * Tasks pass from post() through one locked queue to threads looping in serve(), until the
 * destructor sets closing_.
 */
#include "reader/reader_workers.hpp"

#include <new>

namespace honmon {

reader_workers::~reader_workers() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  work_.notify_all();
  // Joined outside the lock, which a worker needs to see closing_ and return.
  threads_.join();
}

// Under the lock.
void reader_workers::start_threads() {
  started_ = true;
  for (unsigned i = 0; i < most_ && threads_.start([this] { serve(); }); ++i) {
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
    // Runs unlocked, so that other threads can post and take tasks meanwhile.
    task();
    lock.lock();
  }
}

bool reader_workers::post(std::function<void()> task) noexcept {
  {
    const std::lock_guard lock(mutex_);
    if (!started_) start_threads();
    // A start that gave no thread is not retried: started_ stays set.
    if (threads_.count() == 0) return false;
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
