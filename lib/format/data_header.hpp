#pragma once
// A data file's header: the magic and the block count; and its block table,
// the absolute offsets of the blocks in decoding order.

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

struct block_table {
  const std::uint8_t* entries;
  std::size_t count;
  std::uint64_t offset(std::size_t block) const { return load_be32(entries + block_table_entry_size * block); }
};

}  // namespace honmon
