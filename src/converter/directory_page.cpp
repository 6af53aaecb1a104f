/*
 * Lays out the directory page in memory: a first record that holds only the live count, then one
 * record per live entry in index order, with zeros after them.
 */
#include "converter/directory_page.hpp"

#include <algorithm>

#include "formats/big_endian.hpp"

namespace honmon {

// `live_count` must equal the number of live entries, because it sizes the page and the loop below
// checks no bounds.
std::vector<std::uint8_t> build_directory_page(const std::vector<index_entry>& entries,
                                               unsigned live_count) {
  // Past 127 live entries there is no filler and the page simply grows.
  const std::size_t records = std::max<std::size_t>(directory_page_records, live_count + 1);
  std::vector<std::uint8_t> page(records * directory_record_size, 0);
  store_be16(page.data(), static_cast<std::uint16_t>(live_count));

  std::uint8_t* record = page.data() + directory_record_size;
  for (const index_entry& entry : entries) {
    if (!entry.is_live()) continue;
    // Byte 1 keeps its zero.
    record[0] = entry.kind;
    store_be32(record + 2, entry.start);
    store_be32(record + 6, entry.length);
    std::copy(entry.attributes.begin(), entry.attributes.end(), record + 10);
    record += directory_record_size;
  }
  return page;
}

}  // namespace honmon
