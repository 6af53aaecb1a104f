#include "batch/decode_set.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "batch/batch_decoder.hpp"
#include "batch/ordered_turns.hpp"
#include "batch/worker_count.hpp"
#include "format/block_decoder_choice.hpp"
#include "platform/platform.hpp"

namespace honmon {

namespace {

// A batch is the unit of work of one worker and of one turn at the output:
// about a megabyte, so that handing the turn on costs little beside the
// append.
constexpr std::size_t batch_target_bytes = std::size_t{1} << 20;

// The workers: this thread's, and more, up to `most`, started only when a
// file has batches left for them. A set of small files is decoded by this
// thread alone, with no handoff between threads; a thread or a buffer that
// cannot be had means fewer workers, never a failure.
class worker_pool {
 public:
  worker_pool(set_dispenser& items, unsigned most, output_sink& output, ordered_turns& turns,
              block_decoder_fn decode, set_observer* observer)
      : items_(items), most_(most), output_(output), turns_(turns), decode_(decode), observer_(observer),
        full_(most <= 1) {}
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;
  ~worker_pool() { join(); }

  // This thread's worker; false when not even it can be had.
  bool add_first() {
    const std::lock_guard lock(mutex_);
    return add_worker() != nullptr;
  }
  void run_first() { workers_.front()->run(items_, &worker_pool::call_for_help, this); }

  // No worker is added once this thread's has run out of items; those
  // started before are waited for, one by one, outside the lock, since one
  // may still be adding another.
  void join() {
    full_ = true;
    for (;;) {
      std::thread next;
      {
        const std::lock_guard lock(mutex_);
        if (threads_.empty()) return;
        next = std::move(threads_.back());
        threads_.pop_back();
      }
      next.join();
    }
  }
  outcome first_failure() const {
    for (const auto& worker : workers_) {
      if (!worker->failure().ok()) return worker->failure();
    }
    return {};
  }

 private:
  static void call_for_help(void* pool) { static_cast<worker_pool*>(pool)->help(); }

  void help() {
    if (full_.load(std::memory_order_acquire)) return;
    const std::lock_guard lock(mutex_);
    if (full_.load(std::memory_order_acquire)) return;
    batch_decoder* worker = add_worker();
    if (worker == nullptr) return;
    try {
      threads_.emplace_back([this, worker] { worker->run(items_, &worker_pool::call_for_help, this); });
    } catch (const std::exception&) {
      full_ = true;  // std::system_error from the thread start, or std::bad_alloc
    }
    if (threads_.size() + 1 >= most_) full_ = true;
  }

  batch_decoder* add_worker() {
    try {
      workers_.reserve(most_);
      workers_.push_back(std::make_unique<batch_decoder>(output_, turns_, decode_, batch_target_bytes, observer_));
      return workers_.back().get();
    } catch (const std::bad_alloc&) {
      full_ = true;
      return nullptr;
    }
  }

  set_dispenser& items_;
  unsigned most_;
  output_sink& output_;
  ordered_turns& turns_;
  block_decoder_fn decode_;
  set_observer* observer_;
  std::mutex mutex_;  // over the vectors, while workers are added
  std::vector<std::unique_ptr<batch_decoder>> workers_;
  std::vector<std::thread> threads_;
  std::atomic<bool> full_;
};

}  // namespace

outcome decode_set(data_file_opener& opener, std::size_t file_count, output_sink& output,
                   const decode_options& options, set_observer* observer) {
  ordered_turns turns;
  set_dispenser items(opener, file_count, batch_target_bytes, most_blocks_per_batch);
  const unsigned most = std::max(options.workers == 0 ? default_decoding_workers() : options.workers, 1u);
  worker_pool pool(items, most, output, turns, internal::chosen_block_decoder(), observer);
  if (!pool.add_first()) return {status::out_of_memory, {}};
  pool.run_first();
  pool.join();
  return pool.first_failure();
}

}  // namespace honmon
