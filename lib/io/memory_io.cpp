#include <honmon/honmon.hpp>

#include <algorithm>
#include <cstring>
#include <new>

namespace honmon {

std::size_t memory_source::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const {
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
  std::memcpy(dst, bytes_.data() + offset, n);
  return n;
}

bool memory_sink::append(std::span<const byte_span> pieces) {
  try {
    for (const byte_span& piece : pieces) {
      if (piece.size() > capacity_ - bytes_.size()) return false;
      bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace honmon
