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

inline std::uint64_t load8(const std::uint8_t* src) {
  std::uint64_t word;
  std::memcpy(&word, src, 8);
  return word;
}

inline void store8(std::uint8_t* dst, std::uint64_t word) { std::memcpy(dst, &word, 8); }

// The first `count` bytes (0 to 7) of a word in memory order.
inline std::uint64_t first_bytes(std::uint64_t word, unsigned count) {
  return word & ((std::uint64_t{1} << (8 * count)) - 1);
}

// A word of 8 bytes that repeats the first `period` bytes (1 to 7) of `seed`.
inline std::uint64_t repeated(std::uint64_t seed, unsigned period) {
  std::uint64_t word = first_bytes(seed, period);
  for (unsigned have = period; have < 8; have *= 2) word |= word << (8 * have);
  return word;
}

// A copy longer than its distance repeats the distance's bytes. The bytes
// are read from memory once, in one or two words, and the pattern is made
// in registers: reading back the bytes just stored, as a byte-by-byte copy
// does, waits each time for those stores to reach the cache. Byte order:
// the shifts take a word's first byte in memory as its lowest.
void copy_overlapping(std::uint8_t* op, unsigned distance) {
  const std::uint8_t* src = op - distance;
  if constexpr (std::endian::native != std::endian::little) {
    for (unsigned i = 0; i < 16; ++i) op[i] = op[i - distance];
    return;
  }
  if (distance == 1) {
    // A run of one byte, the commonest overlap in real files: that byte
    // alone is read, from a single earlier store.
    const std::uint64_t run = std::uint64_t{src[0]} * 0x0101010101010101u;
    store8(op, run);
    store8(op + 8, run);
    return;
  }
  const std::uint64_t low = load8(src);
  if (distance >= 8) {
    // The second word's bytes from distance - 8 on are this copy's own
    // output: the first word's bytes again.
    const unsigned final_bytes = distance - 8;
    store8(op, low);
    store8(op + 8, first_bytes(load8(src + 8), final_bytes) | (low << (8 * final_bytes)));
    return;
  }
  // The second 8 bytes start `8 % distance` bytes into the period.
  const unsigned phase = 8 % distance;
  const std::uint64_t period = first_bytes(low, distance);
  const std::uint64_t turned = (period >> (8 * phase)) | (period << (8 * (distance - phase)));
  store8(op, repeated(period, distance));
  store8(op + 8, repeated(turned, distance));
}

// The two rare kinds of copy: one that truly overlaps its own output (its
// length exceeds its distance, 1 to 15), and offsets 4080 to 4095, which fit
// in the 12-bit field but lie past the window and are reduced fully modulo
// its size so that nothing is read outside it.
[[gnu::noinline, gnu::cold]] void copy_rare_run(std::uint8_t* op, unsigned cell) {
  if (cell >= window_size) {
    copy16(op, op - window_size + (cell - window_size));
    return;
  }
  copy_overlapping(op, window_size - cell);
}

// Copies `length` bytes from window cell `cell` with the byte-by-byte
// semantics of an overlapping copy. Always writes 16 bytes; those past the
// run's length are overwritten by later tokens. A source closer than 16
// bytes takes the plain copy as long as the copy ends before reaching its
// own output (cell + length <= window_size): the bytes it needs were all
// final before it began. That one comparison is the only branch, taken only
// by true overlaps and by offsets past the window. A near copy that does
// not overlap runs the same instructions as a far one; its load waits for
// the stores of the bytes it reads, which a separate path for near copies
// would not avoid: branching on nearness was measured slower (a near
// copy is as hard to predict as the text).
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
