#include <honmon/block.hpp>

#include <bit>
#include <cstring>

namespace honmon {

namespace {

// A token's offset names the window cell (pos + offset) mod 4080. In the
// flat buffer that cell's byte lies `window_size - cell` bytes back, so the
// copy's source is op - window_size + cell.
constexpr unsigned first_rare_cell = window_size - 15;

// For a source closer than 16 bytes, byte i of the copy repeats source byte
// i mod distance: every byte read is then one that was final before the copy
// began, so the copy needs neither a loop over its length nor a read of its
// own fresh output.
struct short_distance_table {
  std::uint8_t source_index[16][16];
  constexpr short_distance_table() : source_index{} {
    for (unsigned distance = 1; distance < 16; ++distance) {
      for (unsigned i = 0; i < 16; ++i) source_index[distance][i] = static_cast<std::uint8_t>(i % distance);
    }
  }
};
constexpr short_distance_table short_distances;

// The two rare kinds of cell: 4065 to 4079, sources closer than 16 bytes;
// 4080 to 4095, offsets that fit in the 12-bit field but lie past the window,
// reduced fully modulo its size so that nothing is read outside it.
[[gnu::noinline, gnu::cold]] void copy_rare_run(std::uint8_t* op, unsigned cell) {
  if (cell >= window_size) {
    std::memcpy(op, op - window_size + (cell - window_size), 16);
    return;
  }
  const std::uint8_t* src = op - window_size + cell;
  const std::uint8_t* index = short_distances.source_index[window_size - cell];
  for (unsigned i = 0; i < 16; ++i) op[i] = src[index[i]];
}

// Copies a run from window cell `cell` with the byte-by-byte semantics of an
// overlapping copy. Always writes 16 bytes; those past the run's length are
// overwritten by later tokens.
inline void copy_run(std::uint8_t* op, unsigned cell) {
  if (cell >= first_rare_cell) [[unlikely]] {
    copy_rare_run(op, cell);
  } else {
    std::memcpy(op, op - window_size + cell, 16);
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
    copy_run(op, word >> 20);
    op[length] = static_cast<std::uint8_t>(word >> 8);
    op += length + 1;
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
  copy_run(op, offset);
  op += length;
  if (static_cast<std::size_t>(op - out) % page_size != 0) *op++ = ip[2];
  return static_cast<std::size_t>(op - out);
}

}  // namespace honmon
