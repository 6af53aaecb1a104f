#include "formats/block_decoder.hpp"

#include <bit>
#include <cstring>

namespace honmon {

namespace {

// Offsets 4080 to 4095 fit in the 12-bit field; they are reduced fully modulo
// the window so that no token ever addresses a cell outside it.
inline std::size_t distance_of(unsigned offset) {
  const unsigned cell = offset >= window_size ? offset - window_size : offset;
  return window_size - cell;
}

inline void copy8(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 8); }
inline void copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }

// Copies `length` (at most 15) bytes from `distance` bytes back, with the
// byte-by-byte semantics of an overlapping copy: a source closer than the
// length repeats what the copy itself has just produced. May write up to 16
// bytes; the bytes past `length` are overwritten by later tokens.
inline void copy_run(std::uint8_t* op, std::size_t distance, unsigned length) {
  const std::uint8_t* src = op - distance;
  if (distance >= 16) {
    copy16(op, src);
  } else if (distance >= 8) {
    // Each 8-byte step reads only bytes that are already final.
    copy8(op, src);
    copy8(op + 8, src + 8);
  } else {
    for (unsigned i = 0; i < length; ++i) op[i] = src[i];
  }
}

inline std::uint32_t load_token_word(const std::uint8_t* ip) {
  // Four bytes: the token and the first byte of the next one, which the
  // caller guarantees is there.
  std::uint32_t word;
  std::memcpy(&word, ip, 4);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  return word;
}

}  // namespace

std::size_t decode_block(const block_view& block, std::uint8_t* buffer) {
  std::memset(buffer, block.fill, window_size);
  std::uint8_t* const out = buffer + window_size;
  if (block.token_count == 0) return 0;

  std::uint8_t* op = out;
  const std::uint8_t* ip = block.tokens;
  const std::uint8_t* const last_token = ip + token_size * (block.token_count - 1);

  // Every token before the last one: the output bound (16 bytes a token)
  // leaves room for the wide copies, so this loop tests no bounds.
  while (ip < last_token) {
    const std::uint32_t word = load_token_word(ip);
    ip += token_size;
    const unsigned length = (word >> 16) & 0x0F;
    copy_run(op, distance_of(word >> 20), length);
    op[length] = static_cast<std::uint8_t>(word >> 8);
    op += length + 1;
  }

  // The last token's literal is dropped when the block already holds a
  // whole number of pages.
  const unsigned offset = (unsigned{ip[0]} << 4) | (ip[1] >> 4);
  const unsigned length = ip[1] & 0x0F;
  copy_run(op, distance_of(offset), length);
  op += length;
  if (static_cast<std::size_t>(op - out) % page_size != 0) *op++ = ip[2];
  return static_cast<std::size_t>(op - out);
}

}  // namespace honmon
