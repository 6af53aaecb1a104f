#pragma once
// Threads for any kind of parallel work in the library: the decoding of a
// set uses them, and so can anything else that splits its work into tasks.
// A thread that cannot be started means fewer threads, never a failure.

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace honmon {

class worker_threads {
 public:
  worker_threads() = default;
  worker_threads(const worker_threads&) = delete;
  worker_threads& operator=(const worker_threads&) = delete;
  ~worker_threads() { join(); }

  // Starts a thread that runs `job`; false when none could be started.
  bool start(std::function<void()> job) noexcept;
  std::size_t count() const { return threads_.size(); }
  // Waits for every thread started.
  void join() noexcept;

 private:
  std::vector<std::thread> threads_;
};

// Runs task(0) to task(count - 1), each once, on this thread and on up to
// `workers - 1` more, and returns when all are done. Tasks are taken in
// order by whichever thread is free; a task must not throw.
void run_tasks(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task);

}  // namespace honmon
