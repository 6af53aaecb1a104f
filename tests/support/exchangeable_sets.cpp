/*
 * Builds two folders with the same file names inside and different contents, then puts a link to
 * each beside them. The links are swapped and swapped back, which tests the system's support and
 * restores the starting state.
 */
#include "support/exchangeable_sets.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

#include <honmon/pack.hpp>

#include "support/system.hpp"

namespace honmon::testing {

bool make_exchangeable_sets(const temp_dir& dir, const std::function<std::string(char)>& data_of) {
  for (const char letter : {'A', 'B'}) {
    const std::string copy = std::string("set") + letter;
    std::filesystem::create_directory(dir / copy);
    index_record record;
    record.start = 1;
    record.kind = static_cast<std::uint8_t>(letter);
    record.name = "BINDING.DAT";
    write_file(dir / (copy + "/x.idx"), assemble_index({record}));
    const std::string data = data_of(letter);
    write_file(dir / (copy + "/binding.dat"), encode_data_file(std::vector<std::uint8_t>(data.begin(), data.end()), 4096));
  }
  // The target is relative, so it resolves beside the link, whatever the working directory.
  std::filesystem::create_directory_symlink("setA", dir / "set");
  std::filesystem::create_directory_symlink("setB", dir / "other");
  // Exchanged twice: `set` leads to setA again.
  return exchange_names(dir / "set", dir / "other") && exchange_names(dir / "set", dir / "other");
}

}  // namespace honmon::testing
