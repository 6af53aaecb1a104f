/*
 * Packs the live entries, in the order given, into fixed-size big-endian records behind a header
 * record that holds their count.
 */
#include "format/directory_page.hpp"

#include <algorithm>

#include "format/big_endian.hpp"

namespace honmon {

namespace {
constexpr std::size_t record_start_offset = 2;
constexpr std::size_t record_length_offset = 6;
constexpr std::size_t record_attributes_offset = 10;
}  // namespace

// The page is sized from live_count alone, so it must equal the number of live entries: the loop
// writes a record for each without checking the room.
std::vector<std::uint8_t> build_directory_page(const std::vector<index_entry>& entries, unsigned live_count) {
  // Past 127 live entries there is no filler and the page simply grows.
  std::vector<std::uint8_t> page(directory_page_size(live_count), 0);
  store_be16(page.data(), static_cast<std::uint16_t>(live_count));

  std::uint8_t* record = page.data() + directory_record_size;
  for (const index_entry& entry : entries) {
    if (!entry.is_live()) continue;
    // Byte 1 is left as the zero the page was filled with.
    record[0] = entry.kind;
    store_be32(record + record_start_offset, entry.start);
    store_be32(record + record_length_offset, entry.length);
    std::copy(entry.attributes.begin(), entry.attributes.end(), record + record_attributes_offset);
    record += directory_record_size;
  }
  return page;
}

}  // namespace honmon
