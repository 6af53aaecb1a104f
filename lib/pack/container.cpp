#include <honmon/pack.hpp>

#include <algorithm>
#include <stdexcept>

#include <honmon/format.hpp>

#include "format/big_endian.hpp"
#include "location/ascii_case.hpp"
#include "location/portable_names.hpp"

namespace honmon {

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

std::vector<std::uint8_t> assemble_data_file(const std::vector<raw_block>& blocks) {
  if (blocks.size() > max_blocks) throw std::length_error("more than 65535 blocks");
  std::vector<std::uint8_t> file(data_header_size + block_table_entry_size * blocks.size(), 0);
  std::copy(data_magic.begin(), data_magic.end(), file.begin());
  store_be16(&file[data_block_count_offset], static_cast<std::uint16_t>(blocks.size()));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const raw_block& block = blocks[i];
    const std::size_t count = block.tokens.size() / token_size;
    if (count > max_block_tokens) throw std::length_error("more than 65535 tokens in a block");
    if (file.size() > 0xFFFFFFFFu) throw std::length_error("data file larger than 4 GiB");
    store_be32(&file[data_header_size + block_table_entry_size * i], static_cast<std::uint32_t>(file.size()));
    // Two bytes that are never read, the token count, the fill byte.
    const std::uint8_t header[block_prefix_size] = {0, 0, static_cast<std::uint8_t>(count >> 8),
                                                    static_cast<std::uint8_t>(count), block.fill};
    file.insert(file.end(), header, header + block_prefix_size);
    file.insert(file.end(), block.tokens.begin(), block.tokens.end());
  }
  return file;
}

std::vector<std::uint8_t> assemble_index(const std::vector<index_record>& records) {
  if (records.size() > index_max_entries) throw std::length_error("more than 255 entries");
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

bool names_collide(std::string_view a, std::string_view b) { return equal_ignoring_ascii_case(a, b); }

bool name_reads_back_everywhere(std::string_view name) { return reads_back_everywhere(name); }

}  // namespace honmon
