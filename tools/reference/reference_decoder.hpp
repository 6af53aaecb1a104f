#pragma once
// The block decoding algorithm written as plainly as possible: a real
// 4080-byte ring, one byte at a time. It is the oracle that the fast decoder
// is tested against, and the baseline it is measured against.

#include <honmon/block.hpp>

namespace honmon {

// Same contract as decode_block: the decoded bytes land at buffer + window_size.
std::size_t reference_decode_block(const block_view& block, std::uint8_t* buffer);

}  // namespace honmon
