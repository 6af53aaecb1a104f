#pragma once
// The block decoder core: one block's tokens in, its decoded bytes out.
//
// A block decodes into a flat buffer whose first `window_size` bytes stand
// for the ring window before the block has produced anything (all of them the
// fill byte). A token's copy is then a plain back-reference at distance
// 4080 - (offset mod 4080) and never needs a wrap test, and the caller gets
// the decoded bytes in one piece right after those fill bytes.

#include <cstddef>
#include <cstdint>

#include <honmon/export.hpp>
#include <honmon/format.hpp>

namespace honmon {

// The most a token adds to the output: a 15-byte copy and its literal.
inline constexpr std::size_t max_token_run = max_copy_length + 1;

struct block_view {
  const std::uint8_t* tokens = nullptr;  // token_count * 3 bytes
  std::uint32_t token_count = 0;
  std::uint8_t fill = 0;
};

// Bytes a caller must provide for decoding a block of `token_count` tokens:
// the fill bytes, the largest possible output and room for the wide copies
// that may run past the last decoded byte.
constexpr std::size_t block_buffer_size(std::uint32_t token_count) {
  return window_size + max_token_run * std::size_t{token_count} + max_token_run;
}

// Decodes `block` into `buffer` (block_buffer_size(token_count) bytes): fills
// buffer[0, window_size) with the fill byte and writes the decoded bytes from
// buffer + window_size on. Returns how many bytes the block produced. Bytes
// after those may be overwritten. Every token is valid: offsets 4080 to 4095
// are taken modulo 4080.
HONMON_API std::size_t decode_block(const block_view& block, std::uint8_t* buffer) noexcept;

// The signature shared by the fast decoder and any other block decoder (the
// project's plain reference decoder, for one), so that a whole conversion
// can be run with either.
using block_decoder_fn = std::size_t (*)(const block_view&, std::uint8_t*);

}  // namespace honmon
