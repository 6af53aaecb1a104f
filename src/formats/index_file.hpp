#pragma once
// The index file: a 128-byte header (magic "SSEDINFO", entry count in byte 77)
// followed by one 48-byte record per entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace honmon {

inline constexpr std::size_t index_header_size = 128;
inline constexpr std::size_t index_record_size = 48;
inline constexpr std::size_t index_name_size = 31;
inline constexpr std::size_t index_max_entries = 255;
// The largest index file the converter ever reads: header plus 255 records.
inline constexpr std::size_t index_max_size =
    index_header_size + index_max_entries * index_record_size;

struct index_entry {
  std::uint8_t kind = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t length = 0;  // end - start, modulo 2^32
  std::array<std::uint8_t, 4> attributes{};
  std::string name;  // at most 31 bytes, no terminator

  // An entry with start 0 has no data file and no directory record.
  bool is_live() const { return start != 0; }
};

// Returns the entry count, or nothing when `header` is not an index header
// (shorter than 128 bytes, or the first 8 bytes differ from the magic).
std::optional<unsigned> read_index_header(std::span<const std::uint8_t> header);

// Builds an entry from one whole 48-byte record.
index_entry read_index_entry(std::span<const std::uint8_t, index_record_size> record);

}  // namespace honmon
