// The public joins of paths (honmon.hpp): a name joined to a directory, and
// a path's directory. Apart from paths.cpp, whose rules honmonpack compiles
// a copy of in a shared build, where these stay the library's own.
#include <honmon/honmon.hpp>

#include "location/paths.hpp"
#include "platform/platform.hpp"

namespace honmon {

using platform::backslash_separates;

std::string path_in_directory(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!backslash_separates) {
    joined += '/';
  } else if (!ends_in_root_or_separator(directory)) {
    joined += '\\';
  }
  joined += name;
  return joined;
}

std::string dir_of_path(std::string_view path) {
  if (path.empty()) return ".";
  if (path == "/") return "/";
  if (path == "." || path == "./" || path == ".." || path == "../") return ".";

  // One trailing slash goes (a trailing backslash stays, and is cut at).
  std::string_view copy = path;
  if (copy.back() == '/' && copy.size() > root_size(copy)) copy.remove_suffix(1);
  path_split split = split_path(copy);
  // On POSIX a path without a "/" is cut at its last backslash.
  if (!backslash_separates && split.directory.empty()) split = split_posix_path(copy, '\\');
  return split.directory.empty() ? std::string(".") : std::string(split.directory);
}

}  // namespace honmon
