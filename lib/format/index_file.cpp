/*
 * Turns raw index bytes into a checked entry count and into entries whose length and name are
 * derived from the stored fields.
 */
#include "format/index_file.hpp"

#include <algorithm>
#include <cstring>

#include "format/big_endian.hpp"

namespace honmon {

std::optional<unsigned> read_index_header(std::span<const std::uint8_t> header) {
  // The size test comes first, as the reads below rely on it.
  if (header.size() < index_header_size) return std::nullopt;
  if (std::memcmp(header.data(), index_magic.data(), index_magic.size()) != 0) return std::nullopt;
  return header[index_count_offset];
}

index_entry read_index_entry(std::span<const std::uint8_t, index_record_size> record) {
  index_entry entry;
  entry.kind = record[index_kind_offset];
  entry.start = load_be32(&record[index_start_offset]);
  entry.end = load_be32(&record[index_end_offset]);
  // The end is exclusive: start 256 and end 384 give length 128.
  entry.length = entry.end - entry.start;
  std::copy_n(&record[index_attributes_offset], entry.attributes.size(), entry.attributes.begin());
  const auto* name_field = &record[index_name_offset];
  // Without a zero byte the search stops at the field's end and the name takes the whole field.
  const auto* name_end = std::find(name_field, name_field + index_name_size, std::uint8_t{0});
  entry.name.assign(name_field, name_end);
  return entry;
}

}  // namespace honmon
