#include <honmon/block.hpp>

#include <bit>
#include <cstring>

namespace honmon {

namespace {

// A token's offset names the window cell (pos + offset) mod 4080. In the
// flat buffer that cell's byte lies `window_size - cell` bytes back, so the
// copy's source is op - window_size + cell.

// Sixteen bytes through a register: right even when the two ranges overlap,
// as they do for a source closer than 16 bytes.
inline void copy16(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t bytes[16];
  std::memcpy(bytes, src, 16);
  std::memcpy(dst, bytes, 16);
}

inline void copy8(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, src, 8);
  std::memcpy(dst, bytes, 8);
}

// For a distance below 8, the smallest multiple of it that is 8 or more:
// once 8 bytes of the repeating pattern are out, a copy from that far back
// repeats it 8 bytes at a time. It stays below 8 + distance, so its source
// lies within the pattern's last period.
constexpr unsigned pattern_stride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// The two rare kinds of copy: one that truly overlaps its own output (its
// length exceeds its distance, 1 to 15), and offsets 4080 to 4095, which fit
// in the 12-bit field but lie past the window and are reduced fully modulo
// its size so that nothing is read outside it.
[[gnu::noinline, gnu::cold]] void copy_rare_run(std::uint8_t* op, unsigned cell) {
  if (cell >= window_size) {
    copy16(op, op - window_size + (cell - window_size));
    return;
  }
  const unsigned distance = window_size - cell;
  const std::uint8_t* src = op - distance;
  if (distance >= 8) {
    // Each half reads only bytes that are final when it is copied.
    copy8(op, src);
    copy8(op + 8, src + 8);
    return;
  }
  // The first period byte by byte, then the pattern in 8-byte steps.
  for (unsigned i = 0; i < 8; ++i) op[i] = src[i];
  copy8(op + 8, op + 8 - pattern_stride[distance]);
}

// Copies `length` bytes from window cell `cell` with the byte-by-byte
// semantics of an overlapping copy. Always writes 16 bytes; those past the
// run's length are overwritten by later tokens. A source closer than 16
// bytes takes the plain copy as long as the copy ends before reaching its
// own output (cell + length <= window_size): the bytes it needs were all
// final before it began. That one comparison is the only branch, taken only
// by true overlaps and by offsets past the window, both rare whatever the
// encoder: a near copy that does not overlap costs what a far one costs,
// and no branch depends on how near a copy is.
inline void copy_run(std::uint8_t* op, unsigned cell, unsigned length) {
  if (cell + length > window_size) [[unlikely]] {
    copy_rare_run(op, cell);
    return;
  }
  copy16(op, op - window_size + cell);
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

std::size_t decode_block(const block_view& block, std::uint8_t* buffer) noexcept {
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
    copy_run(op, word >> 20, length);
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
  copy_run(op, offset, length);
  op += length;
  if (static_cast<std::size_t>(op - out) % page_size != 0) *op++ = ip[2];
  return static_cast<std::size_t>(op - out);
}

}  // namespace honmon
