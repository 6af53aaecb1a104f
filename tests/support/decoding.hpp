#pragma once
// One block decoded on its own, by either decoder.

#include <vector>

#include <honmon/block.hpp>
#include <honmon/pack.hpp>

namespace honmon::testing {

inline std::vector<std::uint8_t> decode_with(block_decoder_fn decode, const raw_block& block) {
  const auto count = static_cast<std::uint32_t>(block.tokens.size() / 3);
  std::vector<std::uint8_t> buffer(block_buffer_size(count));
  const std::size_t produced = decode({block.tokens.data(), count, block.fill}, buffer.data());
  return {buffer.begin() + window_size, buffer.begin() + window_size + static_cast<long>(produced)};
}

}  // namespace honmon::testing
