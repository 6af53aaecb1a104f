#pragma once
// What an open set_reader holds: the set's layout, a cache of decoded
// blocks, and the workers that decode ahead of reads that advance in order
// (set_reader.cpp) or decode every block (every_block.cpp).

#include <atomic>
#include <cstdint>
#include <vector>

#include <honmon/reader.hpp>

#include "format/block_decoder_choice.hpp"
#include "reader/block_cache.hpp"
#include "reader/block_decoding.hpp"
#include "reader/set_layout.hpp"

namespace honmon {

struct set_reader::state {
  state(const reader_options& options, unsigned worker_count);

  block_ptr block(std::size_t b, bool in_order, outcome& failure);
  template <typename Take>
  outcome serve(std::uint64_t offset, std::size_t size, std::size_t& bytes_read, Take take);
  void read_ahead(std::size_t last_block);
  void decode_ahead(std::size_t first, std::size_t end);
  // Decodes the blocks [first, end) of one live entry whose `wanted` entry
  // (by block, from `first`) is true, on the workers (every_block.cpp).
  outcome decode_blocks(std::size_t first, std::size_t end, const std::vector<bool>& wanted,
                        std::atomic<std::uint64_t>* done);

  set_layout layout;
  block_decoding decoding;  // before the cache: the memory of its blocks outlives them
  block_cache cache;
  std::uint64_t ahead_bytes;                  // how far ahead, in output bytes
  std::atomic<std::uint64_t> last_end{0};     // where the latest read ended
  std::atomic<std::size_t> ahead_through{0};  // the last block handed to a worker
  reader_workers workers;                     // last: its threads stop first
};

}  // namespace honmon
