/*
 * Lists a folder's regular files, sorts them, and gives each a stored name and a path, throwing at
 * the first that breaks a rule. Sorting comes before the checks, so neither the entries' order nor
 * the file blamed depends on how the system lists the folder.
 */
#include "folder_files.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <honmon/format.hpp>
#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

namespace honmon::pack_tool {

namespace {

// The names of the folder's regular files (or links to them), in the
// order of their bytes.
std::vector<std::string> regular_file_names(const std::string& folder) {
  std::error_code error;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from `error`: a file whose type cannot be read is skipped, without ending the
    // listing.
    std::error_code ignored;
    if (it->is_regular_file(ignored)) names.push_back(it->path().filename().string());
  }
  // Set by a failed open or a failed step, so a partial listing is not returned.
  if (error) throw std::runtime_error(folder + ": " + error.message());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<folder_file> folder_files(const std::string& folder) {
  std::vector<folder_file> files;
  for (const std::string& name : regular_file_names(folder)) {
    folder_file file{stored_name_for_file(name), path_in_directory(folder, name)};
    if (file.stored_name.size() > index_name_size) {
      throw std::runtime_error(file.path + ": its stored name " + file.stored_name + " is longer than 31 bytes");
    }
    // For files Data and data, Data sorts first, so data is the one found to collide.
    for (const folder_file& earlier : files) {
      if (names_collide(earlier.stored_name, file.stored_name)) {
        throw std::runtime_error(earlier.path + " and " + file.path + " would both be the data file " +
                                 file.stored_name + ", whatever the letter case");
      }
    }
    files.push_back(std::move(file));
  }
  if (files.empty()) throw std::runtime_error(folder + ": no regular file in it");
  return files;
}

}  // namespace honmon::pack_tool
