/*
 * Decodes the tokens in order: each copies bytes from the ring and then normally adds its literal.
 * Every byte goes to both ring and output, so a copy can reread bytes it has just produced.
 */
#include "reference/reference_decoder.hpp"

namespace honmon {

std::size_t reference_decode_block(const block_view& block, std::uint8_t* buffer) {
  std::uint8_t window[window_size];
  for (std::size_t i = 0; i < window_size; ++i) {
    window[i] = block.fill;
    buffer[i] = block.fill;
  }
  std::uint8_t* out = buffer + window_size;
  std::size_t pos = 0;
  std::size_t produced = 0;
  auto emit = [&](std::uint8_t byte) {
    window[pos] = byte;
    out[produced] = byte;
    pos = pos + 1 == window_size ? 0 : pos + 1;
    ++produced;
  };

  for (std::uint32_t j = 0; j < block.token_count; ++j) {
    const std::uint8_t* token = block.tokens + 3 * j;
    // Bytes 0x12 0x34 0x56 give offset 291, length 4 and literal 0x56.
    const unsigned offset = token[0] * 16u + (token[1] >> 4);
    const unsigned length = token[1] & 0x0F;
    const std::uint8_t literal = token[2];
    for (unsigned i = 0; i < length; ++i) {
      // Offsets past the window's end are reduced fully modulo its size.
      emit(window[(pos + offset) % window_size]);
    }
    const bool last = j + 1 == block.token_count;
    // The last literal is dropped when the output already ends on a page boundary, zero bytes
    // included.
    if (last && produced % page_size == 0) break;
    emit(literal);
  }
  return produced;
}

}  // namespace honmon
