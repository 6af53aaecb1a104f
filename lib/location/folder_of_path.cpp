/*
 * Splits a path into folder and name, then settles on one folder handle: the known one if the
 * spelling or identity matches, otherwise a newly opened one that the object owns.
 */
#include "location/folder_of_path.hpp"

#include <utility>

#include <honmon/honmon.hpp>

#include "location/paths.hpp"

namespace honmon {

platform::opened_folder open_directory(std::string_view directory) {
  return platform::open_folder(path_in_directory(directory, ""));
}

folder_of_path::folder_of_path(std::string_view path, const open_folder_of_set* known) {
  const path_split split = split_path(path);
  const std::string directory = split.directory.empty() ? std::string(".") : std::string(split.directory);
  name_ = split.name;
  const bool known_open = known != nullptr && known->folder.is_open();
  if (known_open && lexically_same_folder(known->path, directory)) {
    used_ = &known->folder;
    return;
  }
  platform::opened_folder opened = open_directory(directory);
  cause_ = opened.cause;
  error_ = opened.error;
  if (!opened.handle.is_open()) return;
  const auto identity = opened.handle.identity();
  // Two missing identities would compare equal, so one must be present before the folders count as
  // the same.
  if (known_open && identity && identity == known->folder.identity()) {
    used_ = &known->folder;  // the same folder, spelt otherwise
    return;
  }
  own_ = std::move(opened.handle);
  used_ = &own_;
}

platform::folder folder_of_path::take_own() {
  // The move empties own_, so a pointer to it must not linger; a borrowed folder stays in used_.
  if (used_ == &own_) used_ = nullptr;
  return std::move(own_);
}

}  // namespace honmon
