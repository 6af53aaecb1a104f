/*
 * Builds the benchmarks' block sets in memory, either from random tokens that share one length or
 * from generated text run through the encoder.
 */
#include "bench_support.hpp"

#include "content/dictionary_text.hpp"
#include <honmon/block.hpp>
#include <honmon/pack.hpp>

namespace honmon::bench {

std::vector<raw_block> uniform_length_blocks(unsigned length, std::size_t output_bytes) {
  seeded_random random(length + 1);
  std::vector<raw_block> blocks;
  // The length field holds one less than the bytes copied, so length 15 yields 16 bytes per token.
  const std::size_t per_block = (length + 1) * std::size_t{max_block_tokens};
  // Only full blocks are made, so the total may overshoot output_bytes by less than one block;
  // zero gives none.
  for (std::size_t made = 0; made < output_bytes; made += per_block) {
    raw_block block{static_cast<std::uint8_t>(random.next()), {}};
    block.tokens.reserve(3 * max_block_tokens);
    for (std::uint32_t j = 0; j < max_block_tokens; ++j) {
      append_token(block.tokens, {static_cast<unsigned>(random.below(4080)), length,
                                  static_cast<std::uint8_t>(random.next())});
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::vector<raw_block> packed_text_blocks(std::size_t output_bytes, std::size_t block_size, match_policy policy) {
  return encode_blocks(dictionary_text(1, output_bytes), block_size, policy);
}

}  // namespace honmon::bench
