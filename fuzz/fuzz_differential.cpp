// The fast block decoder against the plain reference decoder on arbitrary
// token streams: the first byte is the fill byte, the rest the tokens. The
// size the reader learns from the length fields alone must agree too.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include <honmon/block.hpp>
#include "format/data_header.hpp"
#include "reference/reference_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace honmon;
  if (size == 0) return 0;
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>((size - 1) / 3, max_block_tokens));
  // The tokens in a buffer of their own, so that any read past them is seen.
  const std::vector<std::uint8_t> tokens(data + 1, data + 1 + 3 * std::size_t{count});
  const block_view block{tokens.data(), count, data[0]};
  std::vector<std::uint8_t> fast(block_buffer_size(count)), plain(block_buffer_size(count));
  const std::size_t fast_size = decode_block(block, fast.data());
  const std::size_t plain_size = reference_decode_block(block, plain.data());
  if (fast_size != plain_size || decoded_block_size(tokens.data(), count) != fast_size ||
      std::memcmp(fast.data() + window_size, plain.data() + window_size, fast_size) != 0) {
    __builtin_trap();
  }
  return 0;
}
