/*
 * Serves positional reads from bytes already in memory and gathers output into a buffer of bounded
 * capacity, reporting shortfalls through a byte count or false.
 */
#include <honmon/honmon.hpp>

#include <algorithm>
#include <cstring>
#include <new>

#include "io/in_place_source.hpp"

namespace honmon {

struct memory_source_access {
  static const byte_span* bytes(const memory_source& source) { return &source.bytes_; }
};

const byte_span* memory_bytes_of(const data_source& source) noexcept {
  const auto* in_memory = dynamic_cast<const memory_source*>(&source);
  return in_memory != nullptr ? memory_source_access::bytes(*in_memory) : nullptr;
}

std::size_t memory_source::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const {
  if (offset >= bytes_.size()) return 0;
  // Clipped to what remains: with 10 bytes held, offset 8 and size 4 give 2.
  const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
  std::memcpy(dst, bytes_.data() + offset, n);
  return n;
}

bool memory_sink::append(std::span<const byte_span> pieces) {
  try {
    for (const byte_span& piece : pieces) {
      // Subtracting avoids an overflowing sum; when a later piece does not fit, earlier ones stay
      // appended.
      if (piece.size() > capacity_ - bytes_.size()) return false;
      bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace honmon
