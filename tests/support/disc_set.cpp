/*
 * Builds a folder of encoded data files with their index, then converts that folder into memory,
 * so the returned bytes are the library's own output and not an independent calculation. Files and
 * index must be on disk first, because convert_set gets only the index path.
 */
#include "support/disc_set.hpp"

#include <cstdio>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

#include "content/dictionary_text.hpp"
#include "support/temp_dir.hpp"

namespace honmon::testing {

std::vector<std::uint8_t> make_disc_set(const std::string& folder, std::size_t files) {
  std::vector<index_record> records;
  std::vector<std::uint8_t> output;
  std::vector<std::vector<std::uint8_t>> contents;
  for (std::size_t i = 1; i <= files; ++i) {
    char stored[16];
    char on_disk[16];
    std::snprintf(stored, sizeof stored, "DATA%03zu.DAT", i);
    std::snprintf(on_disk, sizeof on_disk, "data%03zu.dat", i);
    // Lengths differ between files: 3017 bytes for file 1, 7335 for file 255.
    contents.push_back(dictionary_text(i, 3000 + 17 * i));
    write_file(path_in_directory(folder, on_disk), encode_data_file(contents.back(), 1024));
    index_record record;
    record.start = static_cast<std::uint32_t>(i);
    record.name = stored;
    records.push_back(record);
  }
  write_file(path_in_directory(folder, disc_index_name), assemble_index(records));
  memory_sink converted;
  // An empty vector means the conversion failed.
  if (!convert_set(path_in_directory(folder, disc_index_name), converted).ok()) return {};
  return converted.bytes();
}

}  // namespace honmon::testing
