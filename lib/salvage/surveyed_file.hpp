#pragma once
// One live entry's data file as a salvage finds it: opened or not, its
// header and block table, and what each block's tokens tell of its size,
// read around whatever does not read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <honmon/honmon.hpp>
#include <honmon/salvage.hpp>

#include "salvage/piece_reader.hpp"
#include "salvage/placement.hpp"

namespace honmon {

struct surveyed_file {
  std::optional<loss_cause> lost;  // why no block of it can be read
  std::string path;                // where it opened; empty when it did not
  std::unique_ptr<data_source> source;
  std::unique_ptr<piece_reader> reader;
  std::vector<std::uint32_t> block_offsets;  // its block table
  std::vector<block_size_fact> sizes;        // one per block
  // One per block: where its bytes end in the file, when its token count
  // read (0 when not), so that blocks decoded together are read at once.
  std::vector<std::uint64_t> ends;
  // One per block: the token count of a block whose own did not read, as the
  // next block's offset tells it (infer_token_counts).
  std::vector<std::optional<std::uint32_t>> counts;
};

// Reads the header and the block table of the data file `source` (null
// when none was found, with `missing`), which opened under `path` with
// `size` bytes (where known).
surveyed_file open_data_file(std::unique_ptr<data_source> source, std::string path, std::optional<std::uint64_t> size,
                             unsigned retries, std::vector<byte_range> unreadable);

// Reads blocks [from, to) of `file` (opened whole) and learns what their
// token counts and length fields tell of their sizes: `file.sizes` and
// `file.ends` must have a place for each block. Blocks of one file may be
// surveyed on several threads at once.
void survey_blocks(surveyed_file& file, std::size_t from, std::size_t to);

// After survey_blocks: the token count of each block whose own did not read,
// from where the next block of the file begins, when every block whose count
// read ends right where the next one begins (as every encoder here lays them
// out), and what its length fields then tell of its size.
void infer_token_counts(surveyed_file& file);

}  // namespace honmon
