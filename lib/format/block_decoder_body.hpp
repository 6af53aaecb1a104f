#pragma once
// The block decoder's loop, shared by its variants (block_decoder_variants.hpp),
// which differ only in how a token's copy is made. Each variant's file
// includes this once: everything here has internal linkage, so that a loop
// built with other instruction-set flags is never mixed up with another.

#include <honmon/block.hpp>

#include <bit>
#include <cstring>

namespace honmon {
namespace {

// A token's offset names the window cell (pos + offset) mod 4080. In the
// flat buffer that cell's byte lies `window_size - cell` bytes back, so the
// copy's source is op - window_size + cell.

inline std::uint32_t load_token_word(const std::uint8_t* ip) {
  // Four bytes: the token and the first byte of the next one, which the
  // caller guarantees is there.
  std::uint32_t word;
  std::memcpy(&word, ip, 4);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  return word;
}

// `Copy::run(op, cell, length)` copies `length` bytes from window cell
// `cell` with the byte-by-byte semantics of an overlapping copy, writing 16
// bytes in all (those past the length are overwritten by later tokens).
template <class Copy>
inline std::size_t decode_block_with(const block_view& block, std::uint8_t* buffer) noexcept {
  std::memset(buffer, block.fill, window_size);
  std::uint8_t* const out = buffer + window_size;
  if (block.token_count == 0) return 0;

  std::uint8_t* op = out;
  const std::uint8_t* ip = block.tokens;

  // Every token before the last one: the output bound (16 bytes a token)
  // leaves room for the wide copies, so this loop tests no bounds. Two
  // tokens a turn halve the loop's own cost.
  auto decode_token = [&op](std::uint32_t word) {
    const unsigned length = (word >> 16) & 0x0F;
    Copy::run(op, word >> 20, length);
    op += length;
    *op++ = static_cast<std::uint8_t>(word >> 8);
  };
  std::size_t before_last = block.token_count - 1;
  for (; before_last >= 2; before_last -= 2) {
    const std::uint32_t first = load_token_word(ip);
    const std::uint32_t second = load_token_word(ip + token_size);
    ip += 2 * token_size;
    decode_token(first);
    decode_token(second);
  }
  if (before_last == 1) {
    decode_token(load_token_word(ip));
    ip += token_size;
  }

  // The last token's literal is dropped when the block already holds a
  // whole number of pages.
  const unsigned offset = (unsigned{ip[0]} << 4) | (ip[1] >> 4);
  const unsigned length = ip[1] & 0x0F;
  Copy::run(op, offset, length);
  op += length;
  if (static_cast<std::size_t>(op - out) % page_size != 0) *op++ = ip[2];
  return static_cast<std::size_t>(op - out);
}

}  // namespace
}  // namespace honmon
