/*
 * Lends out blocks whose deleter, give_back, runs when the last holder lets go: it files the bytes
 * under their capacity for a later make, or frees them when they would take the spares past
 * spare_limit_.
 */
#include "reader/block_memory.hpp"

#include <new>

namespace honmon {

namespace {
constexpr std::size_t step = 4096;
}

block_memory::~block_memory() {
  for (auto& [capacity, spares] : spares_) {
    for (std::uint8_t* bytes : spares) delete[] bytes;
  }
}

std::shared_ptr<decoded_block> block_memory::make(std::size_t size) {
  // 5000 bytes round up to 8192, while 4096 stay 4096; only a spare of exactly this capacity is
  // reused.
  const std::size_t capacity = (size + step - 1) / step * step;
  std::uint8_t* bytes = nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = spares_.find(capacity); found != spares_.end() && !found->second.empty()) {
      bytes = found->second.back();
      found->second.pop_back();
      spare_bytes_ -= capacity;
    }
  }
  if (bytes == nullptr) bytes = new (std::nothrow) std::uint8_t[capacity];
  if (bytes == nullptr) return nullptr;
  auto* block = new (std::nothrow) decoded_block{bytes, size, capacity};
  if (block == nullptr) {
    delete[] bytes;
    return nullptr;
  }
  try {
    return std::shared_ptr<decoded_block>(block, [this](decoded_block* done) { give_back(done); });
  } catch (const std::bad_alloc&) {
    return nullptr;  // the shared pointer that could not be made gave the block back
  }
}

void block_memory::give_back(decoded_block* block) noexcept {
  std::uint8_t* bytes = block->bytes;
  const std::size_t capacity = block->capacity;
  delete block;
  try {
    const std::lock_guard lock(mutex_);
    if (spare_bytes_ + capacity <= spare_limit_) {
      spares_[capacity].push_back(bytes);
      // Counted only once push_back has succeeded: if it throws, spare_bytes_ is unchanged and the
      // bytes are freed below.
      spare_bytes_ += capacity;
      return;
    }
  } catch (const std::bad_alloc&) {
  }
  delete[] bytes;
}

}  // namespace honmon
