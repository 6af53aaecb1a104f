#pragma once
// The directory page at the start of the output: a header record with the
// live count, one 16-byte record per live entry, and zero records up to 128
// records (2048 bytes) in all.

#include <cstdint>
#include <vector>

#include <honmon/honmon.hpp>

namespace honmon {

std::vector<std::uint8_t> build_directory_page(const std::vector<index_entry>& entries, unsigned live_count);

}  // namespace honmon
