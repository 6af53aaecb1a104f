#pragma once
// The index file: a 128-byte header (the magic, the entry count in byte 77)
// followed by one 48-byte record per entry.

#include <optional>
#include <span>

#include <honmon/format.hpp>
#include <honmon/honmon.hpp>

namespace honmon {

// Returns the entry count, or nothing when `header` is not an index header
// (shorter than 128 bytes, or the first 8 bytes differ from the magic).
std::optional<unsigned> read_index_header(std::span<const std::uint8_t> header);

// Builds an entry from one whole 48-byte record.
index_entry read_index_entry(std::span<const std::uint8_t, index_record_size> record);

}  // namespace honmon
