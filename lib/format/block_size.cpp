// A block's decoded size without decoding it: the length fields of its
// tokens, eight tokens (24 bytes) at a time.


#include "format/data_header.hpp"

namespace honmon {

namespace {

// Of 24 bytes loaded as three little-endian words, the length field of token
// j lies in byte 3j + 1: bytes 1, 4, 7 of the first word, 2 and 5 of the
// second, 0, 3 and 6 of the third. The three sets of bytes do not overlap,
// so the masked words merge into one word of eight lengths.
constexpr std::uint64_t first_lengths = 0x0F00000F00000F00;
constexpr std::uint64_t second_lengths = 0x00000F00000F0000;
constexpr std::uint64_t third_lengths = 0x000F00000F00000F;
constexpr std::size_t tokens_per_group = 8;
// Lengths of at most 15 in each byte: 17 groups still fit in a byte.
constexpr std::size_t groups_per_sum = 17;

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}

std::uint64_t lengths_of_group(const std::uint8_t* tokens) {
  return (load_le64(tokens) & first_lengths) | (load_le64(tokens + 8) & second_lengths) |
         (load_le64(tokens + 16) & third_lengths);
}

// The sum of the eight bytes of `lanes`, each at most 255.
std::size_t sum_of_bytes(std::uint64_t lanes) {
  const std::uint64_t pairs = (lanes & 0x00FF00FF00FF00FF) + ((lanes >> 8) & 0x00FF00FF00FF00FF);
  return static_cast<std::size_t>((pairs * 0x0001000100010001) >> 48);
}

}  // namespace

std::size_t sum_of_token_lengths(const std::uint8_t* tokens, std::size_t count) {
  std::size_t total = 0;
  std::size_t j = 0;
  while (count - j >= tokens_per_group) {
    std::uint64_t lanes = 0;
    for (std::size_t g = 0; g < groups_per_sum && count - j >= tokens_per_group; ++g, j += tokens_per_group) {
      lanes += lengths_of_group(tokens + token_size * j);
    }
    total += sum_of_bytes(lanes);
  }
  for (; j < count; ++j) total += tokens[token_size * j + 1] & 0x0F;
  return total;
}

std::size_t decoded_block_size(const std::uint8_t* tokens, std::uint32_t token_count) {
  if (token_count == 0) return 0;
  const std::size_t before_last_literal = sum_of_token_lengths(tokens, token_count) + (token_count - 1);
  return before_last_literal % page_size == 0 ? before_last_literal : before_last_literal + 1;
}

}  // namespace honmon
