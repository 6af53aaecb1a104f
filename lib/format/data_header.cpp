/*
 * Checks the magic before trusting the block count behind it.
 */
#include "format/data_header.hpp"

#include <cstring>

namespace honmon {

std::optional<std::size_t> read_data_header(std::span<const std::uint8_t> header) {
  if (header.size() < data_magic.size()) return std::nullopt;
  if (std::memcmp(header.data(), data_magic.data(), data_magic.size()) != 0) return std::nullopt;
  // A right magic with the count cut off means zero blocks, not a foreign file.
  if (header.size() < data_block_count_offset + 2) return 0;
  return load_be16(&header[data_block_count_offset]);
}

}  // namespace honmon
