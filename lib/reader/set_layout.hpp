#pragma once
// Where every byte of a set's output file comes from, learnt when the set
// opens: the directory page, and for each block its data file, its offset
// there, its token count and where its decoded bytes begin in the output.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <honmon/reader.hpp>

#include "reader/reader_workers.hpp"
#include "source/data_file_source.hpp"

namespace honmon {

// 16 bytes a block: all a read needs to find, read and check it.
struct block_place {
  std::uint64_t output_start = 0;  // where its decoded bytes begin in the output
  std::uint32_t file_offset = 0;   // its block-table entry
  std::uint16_t token_count = 0;
  std::uint8_t file = 0;           // which live entry's data file
};
static_assert(sizeof(block_place) == 16);

// The blocks of one data file, in table order, each placed from the file's
// first decoded byte on. Live entries whose data files are one file (the
// same identity) share it: a set that names one file 255 times costs the
// memory of one.
struct file_blocks {
  std::vector<block_place> places;  // `file` unused
  std::uint64_t size = 0;           // the decoded bytes of the whole file
  std::uint32_t most_tokens = 0;    // in any one block
};

struct set_layout {
  std::vector<index_entry> entries;
  std::vector<std::uint8_t> directory_page;
  // The set's folder and its live entries' data files, read through it
  // however the current folder changes meanwhile.
  std::unique_ptr<data_file_source> files;
  std::vector<std::unique_ptr<data_source>> sources;  // one per live entry, reading through `files`
  std::vector<std::string> paths;                     // the path each opened under
  std::vector<entry_range> ranges;                    // one per live entry
  std::vector<std::shared_ptr<file_blocks>> blocks_of;  // one per live entry; null when it has none
  // The number of each live entry's first block in output order, and
  // then the number of blocks.
  std::vector<std::size_t> first_block{0};
  std::uint64_t size = 0;                             // of the whole output
  std::uint32_t most_tokens = 0;                      // in any one block
  modification_time index_modified;
  std::optional<platform::file_identity> index_identity;  // once the index was read

  std::size_t block_count() const { return first_block.back(); }
  // Block `b` of the output, in output order.
  block_place place(std::size_t b) const;
  std::uint64_t block_end(std::size_t b) const { return b + 1 < block_count() ? place(b + 1).output_start : size; }
  // The block that holds output byte `offset`, which lies past the directory
  // page and before the end.
  std::size_t block_at(std::uint64_t offset) const;
};

struct scan_result {
  static constexpr std::size_t no_cut = static_cast<std::size_t>(-1);
  std::size_t cut = no_cut;  // the first block, in table order, that the file ends before
  bool over_limit = false;   // the blocks before the cut add up to more than the room
  bool out_of_memory = false;
};

// Learns the decoded size of every block of one data file (`blocks`, with
// their offsets) from its header and its tokens' length fields, each
// distinct block once, on `workers` threads, then places the blocks in
// table order from the file's first byte. It stops at the first block the
// file ends before, or as soon as the blocks add up to more than `room`
// bytes, whichever comes first in table order.
scan_result scan_file(file_blocks& blocks, const data_source& source, unsigned workers, std::uint64_t room);

// Reads the index of `files` (through the folder of its data files, which
// `files` opened: every file then comes from one folder, however its path
// changes meanwhile), keeps `files` in the layout, opens every live entry's data file and reads its block table,
// then scans every block's tokens on `workers`. The outcome is the one
// convert_set gives for the same set: its first failure in output order.
//
// Each distinct block (a data file and an offset in it) is scanned once,
// however often the tables name it. With an `output_limit` (the most bytes
// the output may hold, directory page included; 0 for none) opening stops
// with output_limit_reached as soon as the blocks in output order add up
// to more, unless a failure comes before that point.
outcome open_set_layout(std::unique_ptr<data_file_source> files, reader_workers& workers, set_layout& layout,
                        std::uint64_t output_limit = 0);

// The same, for a survey: it opens and scans every live entry's data file,
// past any that fails, and tells each one's own outcome in `each_file`, in
// order; the layout then places every block, its sizes right in the files
// that are whole. The outcome is the first failure, with no output limit.
outcome survey_set_layout(std::unique_ptr<data_file_source> files, reader_workers& workers, set_layout& layout,
                          std::vector<outcome>& each_file);

}  // namespace honmon
