#pragma once
// A data file's header: the magic and the block count; its block table,
// the absolute offsets of the blocks in decoding order; and a block's header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <honmon/format.hpp>

#include "format/big_endian.hpp"

namespace honmon {

// The block count, or nothing when the first 8 bytes are not the magic (or
// fewer than 8 bytes are given).
std::optional<std::size_t> read_data_header(std::span<const std::uint8_t> header);

// A block's header, the three bytes after the two that are never read.
struct block_header {
  std::uint32_t token_count;
  std::uint8_t fill;
};
inline block_header read_block_header(const std::uint8_t* header) { return {load_be16(header), header[2]}; }

// How many bytes a block of `token_count` tokens decodes to, from the length
// fields of its tokens alone: every copy and every literal, less the last
// literal when the bytes before it fill whole pages.
std::size_t decoded_block_size(const std::uint8_t* tokens, std::uint32_t token_count);
// The sum of the length fields of `count` tokens.
std::size_t sum_of_token_lengths(const std::uint8_t* tokens, std::size_t count);

struct block_table {
  const std::uint8_t* entries;
  std::size_t count;
  std::uint64_t offset(std::size_t block) const { return load_be32(entries + block_table_entry_size * block); }
};

}  // namespace honmon
