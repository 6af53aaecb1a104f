/*
 * Compares the existing output file with the index file, then with each live entry's data file, by
 * file identity rather than by path.
 */
#include "converter/input_guard.hpp"

#include "location/dir_of_path.hpp"
#include "location/open_any_case.hpp"

namespace honmon {

namespace {
bool same_file(const struct stat& a, const struct stat& b) {
  // An inode number is unique only within its device, so both must match.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

bool output_is_an_input(const std::string& output_path, const struct stat& index_info,
                        const std::string& index_path, const std::vector<index_entry>& entries) {
  struct stat output_info {};
  if (::stat(output_path.c_str(), &output_info) != 0) return false;  // nothing there to lose
  if (same_file(output_info, index_info)) return true;

  const std::string directory = dir_of_path(index_path);
  for (const index_entry& entry : entries) {
    if (!entry.is_live()) continue;
    const auto data_file = open_any_case(directory, entry.name);
    struct stat data_info {};
    // A data file that can't be opened is passed over here, not reported.
    if (data_file && ::fstat(data_file->fd.get(), &data_info) == 0 &&
        same_file(output_info, data_info)) {
      return true;
    }
  }
  return false;
}

}  // namespace honmon
