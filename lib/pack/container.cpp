/*
 * Lays out the bytes of data files and index files, and maps file names to names that can be
 * stored. Blocks arrive already encoded: a head with a zeroed offset table comes first, then each
 * block's offset is recorded before its bytes are appended. The streaming encoders use the same
 * pieces but keep the head apart from the block bytes they return. Counts, offsets and names too
 * large for their fields throw std::length_error.
 */
#include <honmon/pack.hpp>

#include <algorithm>
#include <stdexcept>

#include <honmon/format.hpp>

#include "format/big_endian.hpp"
#include "location/ascii_case.hpp"
#include "location/portable_names.hpp"

namespace honmon {

// Packs a 12-bit offset and a 4-bit length ahead of the literal: offset 0xABC with length 5 gives
// the bytes 0xAB, 0xC5. Higher bits are dropped without an error, so callers must keep both in
// range.
void append_token(std::vector<std::uint8_t>& tokens, const token& t) {
  tokens.push_back(static_cast<std::uint8_t>(t.offset >> 4));
  tokens.push_back(static_cast<std::uint8_t>(((t.offset & 0x0F) << 4) | (t.length & 0x0F)));
  tokens.push_back(t.literal);
}

raw_block make_block(std::uint8_t fill, const std::vector<token>& tokens) {
  raw_block block{fill, {}};
  for (const token& t : tokens) append_token(block.tokens, t);
  return block;
}

std::vector<std::uint8_t> data_file_head(std::size_t block_count) {
  if (block_count > max_blocks) throw std::length_error("more than 65535 blocks");
  std::vector<std::uint8_t> head(data_header_size + block_table_entry_size * block_count, 0);
  std::copy(data_magic.begin(), data_magic.end(), head.begin());
  store_be16(&head[data_block_count_offset], static_cast<std::uint16_t>(block_count));
  return head;
}

// The count is checked before anything is inserted, so a throw leaves `bytes` unchanged. It is
// stored high byte first: 300 tokens give 1, 44.
void append_block(std::vector<std::uint8_t>& bytes, const raw_block& block) {
  const std::size_t count = block.tokens.size() / token_size;
  if (count > max_block_tokens) throw std::length_error("more than 65535 tokens in a block");
  // Two bytes that are never read, the token count, the fill byte.
  const std::uint8_t header[block_prefix_size] = {0, 0, static_cast<std::uint8_t>(count >> 8),
                                                  static_cast<std::uint8_t>(count), block.fill};
  bytes.insert(bytes.end(), header, header + block_prefix_size);
  bytes.insert(bytes.end(), block.tokens.begin(), block.tokens.end());
}

// `offset` counts from the start of the file, head included, and `block` must be below the count
// the head was made for.
void set_block_offset(std::vector<std::uint8_t>& head, std::size_t block, std::uint64_t offset) {
  if (offset > 0xFFFFFFFFu) throw std::length_error("data file larger than 4 GiB");
  store_be32(&head[data_header_size + block_table_entry_size * block], static_cast<std::uint32_t>(offset));
}

std::vector<std::uint8_t> assemble_data_file(const std::vector<raw_block>& blocks) {
  std::vector<std::uint8_t> file = data_file_head(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    set_block_offset(file, i, file.size());
    append_block(file, blocks[i]);
  }
  return file;
}

std::vector<std::uint8_t> assemble_index(const std::vector<index_record>& records) {
  if (records.size() > index_max_entries) throw std::length_error("more than 255 entries");
  // The zeros also pad each name that is shorter than its field.
  std::vector<std::uint8_t> file(index_header_size + index_record_size * records.size(), 0);
  std::copy(index_magic.begin(), index_magic.end(), file.begin());
  file[index_count_offset] = static_cast<std::uint8_t>(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const index_record& r = records[i];
    std::uint8_t* at = &file[index_header_size + index_record_size * i];
    at[index_kind_offset] = r.kind;
    store_be32(at + index_start_offset, r.start);
    store_be32(at + index_end_offset, r.end);
    std::copy(r.attributes.begin(), r.attributes.end(), at + index_attributes_offset);
    if (r.name.size() > index_name_size) throw std::length_error("name longer than 31 bytes");
    std::copy(r.name.begin(), r.name.end(), at + index_name_offset);
  }
  return file;
}

// Such names cannot sit side by side: open_any_case tries the case variants of either and would
// open the same file for both.
bool names_collide(std::string_view a, std::string_view b) { return equal_ignoring_ascii_case(a, b); }

bool name_reads_back_everywhere(std::string_view name) { return reads_back_everywhere(name); }

bool name_opens_on_windows(std::string_view name) { return opens_on_windows(name); }

std::string stored_name_for_file(std::string_view file_name) {
  std::string name(file_name);
  // A character at a time: on Windows a double-byte character's second
  // byte may be "\\" and stays.
  for_each_single_byte(name, [](char& c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::string_view("\\:*?<>|\"/").find(c) != std::string_view::npos) c = '_';
  });
  // One replacement is enough, since only the last character matters: "a.." becomes "a._".
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.back() = '_';
  if (!names_a_windows_device(name)) return name;
  // The underscore goes before the first dot, because the device check looks only at what precedes
  // it: "nul.txt" becomes "nul_.txt", and "CON" becomes "CON_". The name grows by a byte, which
  // counts towards the limit in assemble_index.
  const std::size_t base_end = std::min(name.find('.'), name.size());
  return name.substr(0, base_end) + "_" + name.substr(base_end);
}

}  // namespace honmon
