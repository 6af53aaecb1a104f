// The portable block decoder, and decode_block, which takes the shuffling
// variant where the processor has it.

#include "format/block_decoder_body.hpp"
#include "format/block_decoder_variants.hpp"

namespace honmon {

namespace {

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

// Cells from here on lie closer than 16 bytes behind the write position, or
// past the window.
constexpr unsigned first_near_cell = window_size - 15;

// A source closer than 16 bytes takes the plain copy as long as the copy
// ends before reaching its own output: the bytes it needs were all final
// before it began. The common case pays for one comparison.
struct plain_copy {
  static void run(std::uint8_t* op, unsigned cell, unsigned length) {
    if (cell >= first_near_cell) [[unlikely]] {
      if (cell + length > window_size) {
        copy_rare_run(op, cell);
        return;
      }
    }
    copy16(op, op - window_size + cell);
  }
};

block_decoder_fn fastest_block_decoder() noexcept {
  const block_decoder_fn shuffling = internal::shuffling_block_decoder();
  return shuffling != nullptr ? shuffling : internal::decode_block_portable;
}

}  // namespace

std::size_t internal::decode_block_portable(const block_view& block, std::uint8_t* buffer) noexcept {
  return decode_block_with<plain_copy>(block, buffer);
}

std::size_t decode_block(const block_view& block, std::uint8_t* buffer) noexcept {
  // Chosen once; a call costs one indirect jump, per block.
  static const block_decoder_fn chosen = fastest_block_decoder();
  return chosen(block, buffer);
}

}  // namespace honmon
