#pragma once
// Where every byte of a set's output file comes from, learnt when the set
// opens: the directory page, and for each block its data file, its offset
// there, its token count and where its decoded bytes begin in the output.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <honmon/reader.hpp>

#include "reader/data_file_pool.hpp"
#include "reader/reader_workers.hpp"

namespace honmon {

// 16 bytes a block: all a read needs to find, read and check it.
struct block_place {
  std::uint64_t output_start = 0;  // where its decoded bytes begin in the output
  std::uint32_t file_offset = 0;   // its block-table entry
  std::uint16_t token_count = 0;
  std::uint8_t file = 0;           // which live entry's data file
};
static_assert(sizeof(block_place) == 16);

struct set_layout {
  std::vector<index_entry> entries;
  std::vector<std::uint8_t> directory_page;
  // The live entries' data files, up to 32 of them open at a time: a set
  // of 255 reads within a small limit of descriptors (macOS: 256).
  data_file_pool files{32};
  std::vector<std::unique_ptr<data_source>> sources;  // one per live entry, reading through `files`
  std::vector<std::string> paths;                     // the path each opened under
  std::vector<entry_range> ranges;                    // one per live entry
  std::vector<block_place> blocks;                    // every block, in output order
  std::uint64_t size = 0;                             // of the whole output
  std::uint32_t most_tokens = 0;                      // in any one block
  modification_time index_modified;

  std::uint64_t block_end(std::size_t block) const {
    return block + 1 < blocks.size() ? blocks[block + 1].output_start : size;
  }
  // The block that holds output byte `offset`, which lies past the directory
  // page and before the end.
  std::size_t block_at(std::uint64_t offset) const;
};

// Reads the index, opens every live entry's data file and reads its block
// table, then scans every block's tokens on `workers`. The outcome is the
// one convert_set gives for the same set: its first failure in output order.
// Given `each_file`, it opens and scans every live entry's data file, past
// any that fails, and tells each one's own outcome there, in order; the
// layout then places every block, its sizes right in the files that are
// whole.
outcome open_set_layout(const std::string& index_path, reader_workers& workers, set_layout& layout,
                        std::vector<outcome>* each_file = nullptr);

}  // namespace honmon
