#include "memory_reserve.hpp"

#include <cstdlib>
#include <new>

namespace honmon {

namespace {

// Below the allocator's threshold for mapping blocks of their own, so that
// the released reserve stays in the heap where the next small allocation
// finds it.
constexpr std::size_t reserve_size = 64 * 1024;
void* reserve = nullptr;

void release_reserve() {
  if (reserve == nullptr) {
    std::set_new_handler(nullptr);  // the next failure throws std::bad_alloc
    return;
  }
  std::free(reserve);
  reserve = nullptr;
}

}  // namespace

memory_reserve::memory_reserve() {
  reserve = std::malloc(reserve_size);
  if (reserve != nullptr) std::set_new_handler(release_reserve);
}

memory_reserve::~memory_reserve() {
  std::set_new_handler(nullptr);
  std::free(reserve);
  reserve = nullptr;
}

bool memory_reserve::held() const { return reserve != nullptr; }

}  // namespace honmon
