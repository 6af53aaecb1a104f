#pragma once
// Decodes the blocks of an opened set: one block from a positional read of
// its own, or a run of blocks that lie back to back in one data file from
// a single read. What is read is checked against what the scan saw, so a
// file that has shrunk or changed since fails instead of giving wrong bytes.

#include <cstddef>
#include <span>

#include <honmon/block.hpp>
#include <honmon/honmon.hpp>

#include "reader/block_cache.hpp"
#include "reader/block_memory.hpp"
#include "reader/buffer_pool.hpp"
#include "reader/set_layout.hpp"

namespace honmon {

class block_decoding {
 public:
  // Decoded blocks come from memory that keeps up to `spare_bytes` for
  // reuse.
  block_decoding(const set_layout& layout, block_decoder_fn decode, std::size_t spare_bytes)
      : layout_(layout), decode_(decode), memory_(spare_bytes) {}

  // Sizes the buffers for blocks of at most `most_tokens` tokens, before the
  // first block is decoded: most sets need far less than the largest block.
  void size_for(std::uint32_t most_tokens);

  // Block `b`, or null with data_file_cut_short (and the path) or
  // out_of_memory in `failure`.
  block_ptr decode_one(std::size_t b, outcome& failure);
  // Blocks first, first + 1, ... into `decoded`; null for those that fail,
  // whose reads meet the failure again.
  void decode_run(std::size_t first, std::span<block_ptr> decoded);

 private:
  block_ptr decode_from(std::size_t b, const std::uint8_t* input, std::size_t got, outcome& failure);
  std::size_t back_to_back(std::size_t first, std::size_t most) const;

  const set_layout& layout_;
  block_decoder_fn decode_;
  block_memory memory_;
  buffer_pool one_block_{block_header_size + token_size * max_block_tokens};
  buffer_pool run_{std::size_t{256} << 10};
  buffer_pool decoding_{block_buffer_size(max_block_tokens)};  // where a block decodes, before it is kept
};

}  // namespace honmon
