#pragma once
// The encoder: any bytes into data files that decode to exactly those bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pack/container.hpp"

namespace honmon {

inline constexpr std::size_t default_block_size = 16384;
inline constexpr std::size_t min_block_size = 4;
// A block of this many bytes never needs more than 65535 tokens, even when
// nothing in it repeats.
inline constexpr std::size_t max_block_size = 65534;

class match_finder;

// Encodes blocks one after another, reusing its match tables.
class block_encoder {
 public:
  block_encoder();
  ~block_encoder();
  // Encodes one block. Its size must not be one more than a multiple of
  // 2048: such a block cannot be expressed, since its last literal would be
  // dropped.
  raw_block encode(std::span<const std::uint8_t> content);

 private:
  std::unique_ptr<match_finder> finder_;
};

raw_block encode_block(std::span<const std::uint8_t> content);

// The sizes of the blocks `total` bytes are split into: at most `block_size`
// each, none of them one more than a multiple of 2048. Throws
// std::invalid_argument for a single byte, which no data file can hold.
std::vector<std::size_t> plan_block_sizes(std::size_t total, std::size_t block_size);

// `content` split as plan_block_sizes says and encoded block by block, on
// several threads for large content.
std::vector<raw_block> encode_blocks(std::span<const std::uint8_t> content, std::size_t block_size);

// A whole data file for `content`. Throws std::invalid_argument when the
// content cannot be expressed (one byte, or more than 65535 blocks).
std::vector<std::uint8_t> encode_data_file(std::span<const std::uint8_t> content,
                                           std::size_t block_size = default_block_size);

}  // namespace honmon
