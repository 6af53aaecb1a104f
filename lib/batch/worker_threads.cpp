/*
 * Starts and joins threads, and shares out numbered tasks: the caller and its helpers draw indexes
 * from one counter until it passes the count.
 */
#include "batch/worker_threads.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

namespace honmon {

bool worker_threads::start(std::function<void()> job) noexcept {
  try {
    threads_.reserve(threads_.size() + 1);
    threads_.emplace_back(std::move(job));
    return true;
  } catch (const std::exception&) {
    return false;  // std::system_error from the thread's start, or std::bad_alloc
  }
}

void worker_threads::join() noexcept {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void run_tasks(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      task(i);
    }
  };
  worker_threads helpers;
  // The caller is a worker too: 4 workers and 10 tasks start 3 helpers, 0 tasks none.
  const std::size_t wanted = std::min<std::size_t>(std::max(workers, 1u), count) - (count > 0 ? 1 : 0);
  for (std::size_t i = 0; i < wanted && helpers.start(work); ++i) {
  }
  work();
  // The helpers still refer to next and task, so they must end before this returns.
  helpers.join();
}

}  // namespace honmon
