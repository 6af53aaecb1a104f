#pragma once
// SHA-256 (FIPS 180-4), for the sums that `sha256sum -c` checks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace honmon::tool {

class sha256 {
 public:
  sha256();
  void add(std::span<const std::uint8_t> bytes);
  // The digest of every byte added, in lower-case hexadecimal; the hash
  // takes no more bytes after it.
  std::string hex_digest();

 private:
  void compress(const std::uint8_t* block);
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
};

}  // namespace honmon::tool
