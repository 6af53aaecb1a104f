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
  std::vector<bool> whole;                   // one per block: every byte read
};

// Reads the header, the block table and every block's token count and
// length fields of the data file `source` (null when none was found, with
// `missing`), which opened under `path` with `size` bytes (where known).
surveyed_file survey_data_file(std::unique_ptr<data_source> source, std::string path,
                               std::optional<std::uint64_t> size, unsigned retries,
                               std::vector<byte_range> unreadable);

}  // namespace honmon
