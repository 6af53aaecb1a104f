// What a mapping is on every system; the unmapping is each system's own
// (mapping::release in posix.cpp and win32.cpp).

#include <utility>

#include "platform/mapping_access.hpp"

namespace honmon::platform {

// Keeps two ranges: `base` and `length` for the unmapping, and the part the caller asked for,
// which starts `skip` bytes in.
mapping mapping_access::make(void* base, std::size_t length, std::size_t skip, std::size_t size) {
  mapping m;
  m.base_ = base;
  m.length_ = length;
  m.data_ = static_cast<const std::uint8_t*>(base) + skip;
  m.size_ = size;
  return m;
}

// Leaves `other` with a null base, so that its destructor does not unmap the same memory again.
mapping::mapping(mapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

mapping& mapping::operator=(mapping&& other) noexcept {
  if (this != &other) {
    // The old mapping goes first, as its address is about to be overwritten.
    if (base_ != nullptr) release(base_, length_);
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

mapping::~mapping() {
  if (base_ != nullptr) release(base_, length_);
}

}  // namespace honmon::platform
