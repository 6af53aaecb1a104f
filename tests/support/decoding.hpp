#pragma once
// One block decoded on its own, by either decoder.

#include <vector>

#include <honmon/block.hpp>
#include <honmon/pack.hpp>

#include "format/block_decoder_choice.hpp"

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

}  // namespace honmon::testing
