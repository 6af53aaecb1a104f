#include "memory_reserve.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace honmon {

namespace {

// Below the allocator's threshold for mapping blocks of their own, so that
// the released reserve stays in the heap where the next small allocation
// finds it.
constexpr std::size_t reserve_size = 64 * 1024;
// Taken by one thread only: several decoding threads may run out at once.
std::atomic<void*> reserve{nullptr};

void release_reserve() {
  void* const held = reserve.exchange(nullptr);
  if (held == nullptr) {
    std::set_new_handler(nullptr);  // the next failure throws std::bad_alloc
    return;
  }
  std::free(held);
}

}  // namespace

memory_reserve::memory_reserve() {
  reserve = std::malloc(reserve_size);
  if (reserve.load() != nullptr) std::set_new_handler(release_reserve);
}

memory_reserve::~memory_reserve() {
  std::set_new_handler(nullptr);
  std::free(reserve.exchange(nullptr));
}

bool memory_reserve::held() const { return reserve.load() != nullptr; }

}  // namespace honmon
