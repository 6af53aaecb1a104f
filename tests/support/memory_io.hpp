#pragma once
// The decoder's source and sink over memory.

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "formats/byte_io.hpp"

namespace honmon::testing {

class memory_source final : public data_source {
 public:
  explicit memory_source(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(dst, bytes_.data() + offset, n);
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Collects what is appended; refuses everything once `capacity` bytes would
// be exceeded, like a disk that fills up.
class memory_sink final : public output_sink {
 public:
  explicit memory_sink(std::size_t capacity = std::numeric_limits<std::size_t>::max())
      : capacity_(capacity) {}
  bool append(std::span<const byte_span> pieces) override {
    for (const byte_span& piece : pieces) {
      if (piece.size() > capacity_ - bytes.size()) return false;
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return true;
  }
  std::vector<std::uint8_t> bytes;

 private:
  std::size_t capacity_;
};

}  // namespace honmon::testing
