/*
 * Keeps one process-wide decoder pointer that later lookups read, with null standing for
 * decode_block.
 */
#include "format/block_decoder_choice.hpp"

#include <atomic>

namespace honmon::internal {

namespace {
// Relaxed order is enough: the pointer publishes no other data.
std::atomic<block_decoder_fn> chosen{nullptr};
}  // namespace

void use_block_decoder(block_decoder_fn decode) noexcept { chosen.store(decode, std::memory_order_relaxed); }

block_decoder_fn chosen_block_decoder() noexcept {
  const block_decoder_fn decode = chosen.load(std::memory_order_relaxed);
  return decode != nullptr ? decode : decode_block;
}

}  // namespace honmon::internal
