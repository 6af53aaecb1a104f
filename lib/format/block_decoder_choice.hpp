#pragma once
// Which block decoder this process's conversions use: decode_block, unless a
// program or test built in this tree (the converter on the reference
// decoder, the tests that compare the two) puts another in its place before
// it converts. Internal: an embedder always gets decode_block.

#include <honmon/block.hpp>

namespace honmon::internal {

// `decode` for every later conversion; nullptr for decode_block again.
void use_block_decoder(block_decoder_fn decode) noexcept;
block_decoder_fn chosen_block_decoder() noexcept;

}  // namespace honmon::internal
