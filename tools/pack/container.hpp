#pragma once
// Byte-level builders for index files and data files: the encoder writes its
// output with them, and tests describe their fixtures with them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace honmon {

struct raw_block {
  std::uint8_t fill = 0;
  std::vector<std::uint8_t> tokens;  // 3 bytes a token
};

struct token {
  unsigned offset;  // 0 to 4095
  unsigned length;  // 0 to 15
  std::uint8_t literal;
};

// Appends one token's three bytes.
void append_token(std::vector<std::uint8_t>& tokens, const token& t);
raw_block make_block(std::uint8_t fill, const std::vector<token>& tokens);

// A data file whose blocks follow the table in order, each preceded by two
// zero bytes in the place that is never read.
std::vector<std::uint8_t> assemble_data_file(const std::vector<raw_block>& blocks);

struct index_record {
  std::uint8_t kind = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::array<std::uint8_t, 4> attributes{};
  std::string name;  // at most 31 bytes; shorter names get a terminator
};

std::vector<std::uint8_t> assemble_index(const std::vector<index_record>& records);

}  // namespace honmon
