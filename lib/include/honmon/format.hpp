#pragma once
// The three file formats, as numbers: the index file, the data files and the
// output file. Everything that reads or writes them (the library, the
// encoder, the tests) takes its sizes and offsets from here.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <honmon/export.hpp>  // and the C++ standard these headers need

namespace honmon {

// Every multi-byte integer in all three formats is unsigned and big-endian.

// The index file: a 128-byte header, then one 48-byte record per entry.
inline constexpr std::string_view index_magic = "SSEDINFO";
inline constexpr std::size_t index_header_size = 128;
inline constexpr std::size_t index_count_offset = 77;  // one byte: 0 to 255 entries
inline constexpr std::size_t index_record_size = 48;
inline constexpr std::size_t index_kind_offset = 3;
inline constexpr std::size_t index_start_offset = 4;
inline constexpr std::size_t index_end_offset = 8;
inline constexpr std::size_t index_attributes_offset = 12;
inline constexpr std::size_t index_name_offset = 17;
inline constexpr std::size_t index_name_size = 31;
inline constexpr std::size_t index_max_entries = 255;
inline constexpr std::size_t index_max_size = index_header_size + index_max_entries * index_record_size;

// A data file: a 64-byte header, a table of 4-byte block offsets, the blocks.
inline constexpr std::string_view data_magic = "SSEDDATA";
inline constexpr std::size_t data_header_size = 64;
inline constexpr std::size_t data_block_count_offset = 22;  // 16 bits
inline constexpr std::size_t block_table_entry_size = 4;
inline constexpr std::size_t max_blocks = 65535;

// A block: two bytes never read, a 16-bit token count, a fill byte, tokens.
inline constexpr std::size_t block_header_skip = 2;
inline constexpr std::size_t block_header_size = 3;  // the token count and the fill byte
inline constexpr std::size_t block_prefix_size = block_header_skip + block_header_size;
inline constexpr std::size_t token_size = 3;  // 12-bit offset, 4-bit length, literal
inline constexpr std::uint32_t max_block_tokens = 65535;
inline constexpr unsigned max_copy_length = 15;

// The decoder's ring window, and the page whose multiples drop a block's
// last literal.
inline constexpr std::size_t window_size = 4080;
inline constexpr std::size_t page_size = 2048;

// The output file: a directory page of 16-byte records (a header record with
// the live count, one record per live entry, zero records up to 128 in all),
// then the decoded data.
inline constexpr std::size_t directory_record_size = 16;
inline constexpr std::size_t directory_page_records = 128;

// Where the decoded data begins in an output file with `live_count` live
// entries: one page, or past it with more than 127.
constexpr std::size_t directory_page_size(std::size_t live_count) {
  const std::size_t records = live_count + 1 > directory_page_records ? live_count + 1 : directory_page_records;
  return records * directory_record_size;
}

}  // namespace honmon
