#pragma once
// One block decoded on its own, by either decoder.

#include <vector>

#include <honmon/block.hpp>
#include <honmon/pack.hpp>

#include "format/block_decoder_choice.hpp"
#include "format/data_header.hpp"

namespace honmon::testing {

inline std::vector<std::uint8_t> decode_with(block_decoder_fn decode, const raw_block& block) {
  const auto count = static_cast<std::uint32_t>(block.tokens.size() / 3);
  std::vector<std::uint8_t> buffer(block_buffer_size(count));
  const std::size_t produced = decode({block.tokens.data(), count, block.fill}, buffer.data());
  return {buffer.begin() + window_size, buffer.begin() + window_size + static_cast<long>(produced)};
}

// `decode` for the conversions of one scope, then decode_block again.
class scoped_block_decoder {
 public:
  explicit scoped_block_decoder(block_decoder_fn decode) { internal::use_block_decoder(decode); }
  ~scoped_block_decoder() { internal::use_block_decoder(nullptr); }
  scoped_block_decoder(const scoped_block_decoder&) = delete;
  scoped_block_decoder& operator=(const scoped_block_decoder&) = delete;
};

// The same data file with every literal changed: the same blocks, token
// counts and sizes, other bytes.
inline std::vector<std::uint8_t> with_other_literals(std::vector<std::uint8_t> file) {
  const std::size_t blocks = load_be16(&file[data_block_count_offset]);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t at = load_be32(&file[data_header_size + block_table_entry_size * b]);
    const std::size_t tokens = load_be16(&file[at + block_header_skip]);
    for (std::size_t j = 0; j < tokens; ++j) file[at + block_prefix_size + token_size * j + 2] ^= 0x20;
  }
  return file;
}

}  // namespace honmon::testing
