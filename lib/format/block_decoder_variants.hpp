#pragma once
// The variants of the block decoder behind decode_block, for the tests that
// hold each against the reference decoder. decode_block takes the shuffling
// one where the processor has it.

#include <honmon/block.hpp>

namespace honmon::internal {

// Plain copies: a copy from closer than 16 bytes that truly overlaps its
// own output takes a branch of its own.
std::size_t decode_block_portable(const block_view& block, std::uint8_t* buffer) noexcept;

// Every copy through one byte shuffle, whatever its distance: no branch
// depends on the data. Null where the build or the processor lacks the
// shuffle (x86's SSSE3).
block_decoder_fn shuffling_block_decoder() noexcept;

}  // namespace honmon::internal
