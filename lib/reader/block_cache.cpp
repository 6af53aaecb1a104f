#include "reader/block_cache.hpp"

#include <new>

namespace honmon {

block_ptr block_cache::find_or_claim(std::size_t block) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto found = slots_.find(block);
    if (found == slots_.end()) {
      slots_.emplace(block, slot{nullptr, recent_.end()});
      return nullptr;
    }
    if (found->second.decoded) {
      recent_.splice(recent_.end(), recent_, found->second.recent);
      return found->second.decoded;
    }
    decoded_.wait(lock);  // another thread decodes it
  }
}

bool block_cache::try_claim(std::size_t block) {
  const std::lock_guard lock(mutex_);
  return slots_.emplace(block, slot{nullptr, recent_.end()}).second;
}

void block_cache::keep(std::size_t block, block_ptr decoded) {
  {
    const std::lock_guard lock(mutex_);
    const std::size_t bytes = decoded->capacity;
    if (bytes > capacity_) {
      slots_.erase(block);
    } else {
      make_room(bytes);
      slot& kept = slots_[block];  // claimed, so there
      try {
        kept.recent = recent_.insert(recent_.end(), block);
        kept.decoded = std::move(decoded);
        used_ += bytes;
      } catch (const std::bad_alloc&) {
        slots_.erase(block);  // not kept, but no longer claimed either
      }
    }
  }
  decoded_.notify_all();
}

void block_cache::drop(std::size_t block) {
  {
    const std::lock_guard lock(mutex_);
    slots_.erase(block);
  }
  decoded_.notify_all();
}

void block_cache::make_room(std::size_t bytes) {
  while (used_ + bytes > capacity_ && !recent_.empty()) {
    const auto oldest = slots_.find(recent_.front());
    used_ -= oldest->second.decoded->capacity;
    recent_.pop_front();
    slots_.erase(oldest);
  }
}

}  // namespace honmon
