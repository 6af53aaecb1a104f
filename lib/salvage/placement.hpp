#pragma once
// Where a salvage puts each live entry's bytes, and each block's inside it,
// from the evidence the set holds: the blocks' sizes that their own tokens
// tell, the sizes of a file's other blocks, and the index's start and end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "salvage/tracking_decoder.hpp"

namespace honmon {

// What the survey learnt of one block's decoded size.
struct block_size_fact {
  std::optional<std::uint64_t> size;
  bool from_own_tokens = false;
  block_ending ending = block_ending::unknown;
};

// One live entry: its index record and what its data file told.
struct entry_evidence {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool file_lost = false;  // no block of it can be read: missing, not a data file, header or table lost
  std::vector<block_size_fact> blocks;  // in table order
};

struct placed_block {
  std::optional<std::uint64_t> begin;  // in the entry's bytes; none: its place is lost
  block_size_evidence size;            // what the decoder is told
};

struct placed_entry {
  std::uint64_t begin = 0;  // in the output
  std::uint64_t end = 0;
  // Its place is not certain: an entry before it has a size that is not.
  bool unplaced = false;
  std::vector<placed_block> blocks;
};

struct set_placement {
  bool index_agrees = false;  // the entries lie where their records say
  std::vector<placed_entry> entries;
};

// Places every live entry after the directory page (`page_bytes`).
set_placement place_entries(std::uint64_t page_bytes, const std::vector<entry_evidence>& entries);

}  // namespace honmon
