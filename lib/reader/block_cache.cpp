/*
 * Spreads blocks over parts with a lock each and holds each part to its share of the bytes. A
 * block goes from absent to claimed, a slot without data, and then to decoded or back to absent.
 * find_or_claim and try_claim start a claim; keep, keep_run and drop end it and wake the threads
 * waiting in find_or_claim. A claim that is not ended leaves those threads waiting for good.
 */
#include "reader/block_cache.hpp"

#include <algorithm>
#include <new>

namespace honmon {

block_cache::block_cache(std::size_t capacity) {
  // 3.5 MiB gives 3 parts of a third each; below 2 MiB there is one part, from 8 MiB on there are
  // 8.
  const std::size_t count = std::clamp<std::size_t>(capacity >> 20, 1, 8);
  shards_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) shards_.push_back(std::make_unique<cache_shard>(capacity / count));
}

void block_cache::keep_run(std::size_t first, std::span<block_ptr> decoded) {
  // With first 10 and 20 blocks, the first pass hands over 6 (10 to 15), the second 14 (16 to 29).
  for (std::size_t i = 0; i < decoded.size();) {
    // The blocks up to the next run of 16 lie in one part.
    const std::size_t next_run = (((first + i) >> run_shift) + 1) << run_shift;
    const std::size_t count = std::min(decoded.size() - i, next_run - (first + i));
    shard(first + i).keep_run(first + i, decoded.subspan(i, count));
    i += count;
  }
}

std::size_t block_cache::waiting() {
  std::size_t count = 0;
  for (const auto& part : shards_) count += part->waiting();
  return count;
}

std::size_t cache_shard::waiting() {
  const std::lock_guard lock(mutex_);
  return waiting_;
}

block_ptr cache_shard::find_or_claim(std::size_t block, bool in_order) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Looked up afresh after each wait: the block may have been kept, dropped or already evicted,
    // and in the last two cases this thread claims it.
    const auto found = slots_.find(block);
    if (found == slots_.end()) {
      slots_.emplace(block, slot{nullptr, recent_.end()});
      return nullptr;
    }
    if (found->second.decoded) {
      recent_.splice(in_order ? recent_.begin() : recent_.end(), recent_, found->second.recent);
      return found->second.decoded;
    }
    ++waiting_;  // another thread decodes it
    decoded_.wait(lock);
    --waiting_;
  }
}

bool cache_shard::try_claim(std::size_t block) {
  const std::lock_guard lock(mutex_);
  return slots_.emplace(block, slot{nullptr, recent_.end()}).second;
}

void cache_shard::keep(std::size_t block, block_ptr decoded, bool used_in_order) {
  bool wanted = false;
  {
    const std::lock_guard lock(mutex_);
    wanted = waiting_ > 0;
    keep_locked(block, std::move(decoded), used_in_order);
  }
  if (wanted) decoded_.notify_all();
}

void cache_shard::keep_run(std::size_t first, std::span<block_ptr> decoded) {
  bool wanted = false;
  {
    const std::lock_guard lock(mutex_);
    wanted = waiting_ > 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      if (decoded[i]) {
        keep_locked(first + i, std::move(decoded[i]), false);
      } else {
        slots_.erase(first + i);
      }
    }
  }
  if (wanted) decoded_.notify_all();
}

void cache_shard::keep_locked(std::size_t block, block_ptr decoded, bool used_in_order) {
  const std::size_t bytes = decoded->capacity;
  // Too big even for an empty part, so nothing is evicted for it; a waiter then claims the block
  // itself.
  if (bytes > capacity_) {
    slots_.erase(block);
    return;
  }
  make_room(bytes);
  slot& kept = slots_[block];  // claimed, so there
  try {
    kept.recent = recent_.insert(used_in_order ? recent_.begin() : recent_.end(), block);
    kept.decoded = std::move(decoded);
    used_ += bytes;
  } catch (const std::bad_alloc&) {
    slots_.erase(block);  // not kept, but no longer claimed either
  }
}

void cache_shard::drop(std::size_t block) {
  bool wanted = false;
  {
    const std::lock_guard lock(mutex_);
    slots_.erase(block);
    wanted = waiting_ > 0;
  }
  if (wanted) decoded_.notify_all();
}

void cache_shard::make_room(std::size_t bytes) {
  // Claimed blocks are not in recent_, so they are never evicted. A reader that holds an evicted
  // block keeps its memory alive, though used_ no longer counts it.
  while (used_ + bytes > capacity_ && !recent_.empty()) {
    const auto oldest = slots_.find(recent_.front());
    used_ -= oldest->second.decoded->capacity;
    recent_.pop_front();
    slots_.erase(oldest);
  }
}

}  // namespace honmon
