// The block decoder whose every copy goes through one byte shuffle (x86's
// SSSE3 pshufb). This file alone is built with the instructions enabled;
// it runs only where the processor says it has them.

#include "format/block_decoder_body.hpp"
#include "format/block_decoder_variants.hpp"

#if defined(__SSSE3__)

namespace honmon {

namespace {

using byte_vector = char __attribute__((vector_size(16)));

// For each distance d from 1 to 15, the shuffle that repeats the first d
// bytes of 16 loaded ones: lane i takes byte i mod d. For 16, which stands
// for every distance of 16 or more, lane i takes byte i, a plain copy.
struct repeat_masks {
  alignas(16) std::uint8_t of[17][16];
  constexpr repeat_masks() : of{} {
    for (unsigned d = 1; d <= 16; ++d) {
      for (unsigned i = 0; i < 16; ++i) of[d][i] = static_cast<std::uint8_t>(i % d);
    }
  }
};
constexpr repeat_masks masks;
constexpr unsigned window = static_cast<unsigned>(window_size);

// A copy from d bytes back repeats its first d bytes: byte i of the output
// is byte i mod d of the source, so 16 bytes loaded from the source and
// shuffled are right for every distance, overlapping or not, with no branch.
// The bytes loaded past the first d may not be final yet; the shuffle never
// takes them. Offsets 4080 to 4095 are reduced modulo 4080 by a select.
struct shuffled_copy {
  static void run(std::uint8_t* op, unsigned cell, unsigned /*length*/) {
    const unsigned reduced = cell >= window ? cell - window : cell;
    const unsigned distance = window - reduced;
    const unsigned lanes = distance < 16 ? distance : 16;
    byte_vector source, mask;
    std::memcpy(&source, op - distance, 16);
    std::memcpy(&mask, masks.of[lanes], 16);
    const byte_vector copied = __builtin_ia32_pshufb128(source, mask);
    std::memcpy(op, &copied, 16);
  }
};

std::size_t decode_block_shuffled(const block_view& block, std::uint8_t* buffer) noexcept {
  return decode_block_with<shuffled_copy>(block, buffer);
}

}  // namespace

block_decoder_fn internal::shuffling_block_decoder() noexcept {
  return __builtin_cpu_supports("ssse3") ? decode_block_shuffled : nullptr;
}

}  // namespace honmon

#else

namespace honmon {
block_decoder_fn internal::shuffling_block_decoder() noexcept { return nullptr; }
}  // namespace honmon

#endif
