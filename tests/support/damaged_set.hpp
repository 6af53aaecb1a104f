#pragma once
// A set of three data files for the read-failure tests, served through the
// fault file system (fault_fs.hpp): A.DAT, B.DAT and C.DAT of a few hundred
// kilobytes each in blocks of 16 KiB, so that a fault in the middle of B
// leaves whole blocks before it, and A and C whole.

#include <filesystem>
#include <string>
#include <vector>

#include <honmon/format.hpp>
#include <honmon/pack.hpp>

#include "content/dictionary_text.hpp"
#include "format/big_endian.hpp"
#include "support/decoding.hpp"
#include "support/temp_dir.hpp"

namespace honmon::testing {

struct damaged_set {
  static constexpr std::size_t block_bytes = 16 << 10;
  std::vector<std::vector<std::uint8_t>> contents;  // A, B, C decoded
  std::vector<std::uint8_t> b_file;                // B.DAT as it is on disk

  // Makes the set in `folder` (x.idx and the three data files).
  explicit damaged_set(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const char* names[] = {"A.DAT", "B.DAT", "C.DAT"};
    const std::size_t sizes[] = {300000, 600000, 250000};
    std::vector<index_record> records;
    for (std::size_t k = 0; k < 3; ++k) {
      contents.push_back(dictionary_text(40 + k, sizes[k]));
      const std::vector<std::uint8_t> file = encode_data_file(contents[k], block_bytes);
      write_file(folder + "/" + names[k], file);
      if (k == 1) b_file = file;
      index_record record;
      record.start = 1;
      record.name = names[k];
      records.push_back(record);
    }
    write_file(folder + "/x.idx", assemble_index(records));
  }

  // Where B's decoded bytes begin in the output file.
  std::uint64_t b_starts() const { return directory_page_size(3) + contents[0].size(); }
  // A byte of B.DAT in its middle, inside a block's tokens.
  std::uint64_t middle_of_b() const { return b_file.size() / 2; }
  // The decoded bytes of B's blocks that lie in the file wholly before
  // byte `offset`, in table order up to the first that does not.
  std::uint64_t b_bytes_before(std::uint64_t offset) const {
    const std::size_t blocks = load_be16(&b_file[data_block_count_offset]);
    std::uint64_t decoded = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
      const std::size_t at = load_be32(&b_file[data_header_size + block_table_entry_size * k]);
      const std::size_t tokens = load_be16(&b_file[at + block_header_skip]);
      if (at + block_prefix_size + token_size * tokens > offset) break;
      raw_block block;
      block.fill = b_file[at + block_header_skip + 2];
      block.tokens.assign(b_file.begin() + static_cast<std::ptrdiff_t>(at + block_prefix_size),
                          b_file.begin() + static_cast<std::ptrdiff_t>(at + block_prefix_size + token_size * tokens));
      decoded += decode_with(decode_block, block).size();
    }
    return decoded;
  }
};

}  // namespace honmon::testing
