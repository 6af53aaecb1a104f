/*
 * Parses the index file's header and records from bytes already in memory, taking multi-byte
 * numbers as big-endian.
 */
#include "formats/index_file.hpp"

#include <algorithm>
#include <cstring>

#include "formats/big_endian.hpp"

namespace honmon {

namespace {
constexpr char index_magic[8] = {'S', 'S', 'E', 'D', 'I', 'N', 'F', 'O'};
constexpr std::size_t entry_count_offset = 77;
}  // namespace

std::optional<unsigned> read_index_header(std::span<const std::uint8_t> header) {
  if (header.size() < index_header_size) return std::nullopt;
  if (std::memcmp(header.data(), index_magic, sizeof index_magic) != 0) return std::nullopt;
  // A single byte, so the count never exceeds 255, the number of records `index_max_size` allows
  // for.
  return header[entry_count_offset];
}

index_entry read_index_entry(std::span<const std::uint8_t, index_record_size> record) {
  index_entry entry;
  entry.kind = record[3];
  entry.start = load_be32(&record[4]);
  entry.end = load_be32(&record[8]);
  // Unsigned subtraction wraps: start 10 and end 4 give 4294967290.
  entry.length = entry.end - entry.start;
  std::copy_n(&record[12], 4, entry.attributes.begin());
  const auto* name_field = &record[17];
  // With no zero byte the name takes all 31 bytes, 17 to 47, up to the record's end.
  const auto* name_end = std::find(name_field, name_field + index_name_size, std::uint8_t{0});
  entry.name.assign(name_field, name_end);
  return entry;
}

}  // namespace honmon
