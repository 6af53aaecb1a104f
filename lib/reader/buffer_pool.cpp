/*
 * Lends the buffer given back last, or a new one when none is free; the lease's destructor returns
 * it.
 */
#include "reader/buffer_pool.hpp"

#include <new>

namespace honmon {

buffer_pool::lease buffer_pool::take() {
  {
    const std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<std::uint8_t[]> bytes = std::move(free_.back());
      free_.pop_back();
      return lease(*this, std::move(bytes));
    }
  }
  // Allocated outside the lock, so other threads can take and give back meanwhile.
  return lease(*this, std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size_]));
}

void buffer_pool::give_back(std::unique_ptr<std::uint8_t[]> bytes) noexcept {
  const std::lock_guard lock(mutex_);
  try {
    free_.push_back(std::move(bytes));
  } catch (const std::bad_alloc&) {
    // Freed instead of kept.
  }
}

}  // namespace honmon
