#include "location/paths.hpp"

#include "location/ascii_case.hpp"
#include "platform/platform.hpp"

namespace honmon {

namespace {

using platform::backslash_separates;

constexpr std::size_t npos = std::string_view::npos;

bool is_windows_separator(char c, bool verbatim) { return c == '\\' || (c == '/' && !verbatim); }

// Under "\\?\" the system takes the rest of the path as it is: "/" is a
// byte of a name there.
bool is_verbatim(std::string_view path) { return path.substr(0, 4) == "\\\\?\\"; }

// The first separator at or after `from`, stepping over two-byte characters;
// the path's size when there is none.
std::size_t next_separator(std::string_view path, std::size_t from, bool verbatim) {
  std::size_t at = from;
  while (at < path.size() && !(character_size(path, at) == 1 && is_windows_separator(path[at], verbatim))) {
    at += character_size(path, at);
  }
  return at;
}

// Past the separator at `at`, or the path's size.
std::size_t past(std::string_view path, std::size_t at) { return at < path.size() ? at + 1 : at; }

// The bytes of a Windows path's root, separators included.
std::size_t windows_root_size(std::string_view path, bool verbatim) {
  const auto separator_at = [&](std::size_t at) {
    return at < path.size() && is_windows_separator(path[at], verbatim);
  };
  const auto drive_at = [&](std::size_t at) {
    return at + 1 < path.size() && (is_ascii_upper(path[at]) || is_ascii_lower(path[at])) && path[at + 1] == ':';
  };
  if (separator_at(0) && separator_at(1)) {
    // "\\?\" and "\\.\" name a device or volume in the component after
    // them; "\\?\UNC\" and "\\server" a share, in the two after them.
    const bool device = path.size() > 3 && (path[2] == '?' || path[2] == '.') && separator_at(3);
    std::size_t at = device ? 4 : 2;
    if (device && drive_at(at)) return separator_at(at + 2) ? at + 3 : at + 2;
    const bool share = !device || path.substr(at, 4) == "UNC\\";
    if (device && share) at += 4;
    at = past(path, next_separator(path, at, verbatim));
    return share ? past(path, next_separator(path, at, verbatim)) : at;
  }
  if (drive_at(0)) return separator_at(2) ? 3 : 2;
  return separator_at(0) ? 1 : 0;
}

path_split split_windows_path(std::string_view path) {
  const bool verbatim = is_verbatim(path);
  const std::size_t root = windows_root_size(path, verbatim);
  std::size_t last = npos;
  for (std::size_t at = next_separator(path, root, verbatim); at < path.size();
       at = next_separator(path, at + 1, verbatim)) {
    last = at;
  }
  if (last == npos) return {path.substr(0, root), path.substr(root)};
  return {path.substr(0, last == root ? root : last), path.substr(last + 1)};
}




// The folder path without what never changes the folder it names: empty
// and "." components (repeated separators, "./", "/."), and a separator at
// the end. The root stays as it is written; a verbatim path ("\\?\"),
// which the system takes as it is, stays whole.
std::string folder_path_reduced(std::string_view path) {
  const bool verbatim = backslash_separates && is_verbatim(path);
  if (verbatim) return std::string(path);
  const std::size_t root = root_size(path);
  std::string reduced(path.substr(0, root));
  const char separator = backslash_separates ? '\\' : '/';
  bool first = true;
  for (std::size_t at = root; at <= path.size();) {
    const std::size_t end = backslash_separates ? next_separator(path, at, false) : std::min(path.find('/', at), path.size());
    const std::string_view component = path.substr(at, end - at);
    if (!component.empty() && component != ".") {
      if (!first) reduced += separator;
      reduced += component;
      first = false;
    }
    at = end + 1;
  }
  return reduced.empty() ? std::string(".") : reduced;
}

}  // namespace

path_split split_posix_path(std::string_view path, char separator) {
  const std::size_t last = path.rfind(separator);
  if (last == npos) return {{}, path};
  return {last == 0 ? std::string_view("/") : path.substr(0, last), path.substr(last + 1)};
}

bool ends_in_root_or_separator(std::string_view directory) {
  const bool verbatim = is_verbatim(directory);
  if (windows_root_size(directory, verbatim) == directory.size()) return true;
  std::size_t last_character = 0;
  for (std::size_t at = 0; at < directory.size(); at += character_size(directory, at)) last_character = at;
  return character_size(directory, last_character) == 1 && is_windows_separator(directory[last_character], verbatim);
}

std::size_t root_size(std::string_view path) {
  if (backslash_separates) return windows_root_size(path, is_verbatim(path));
  return !path.empty() && path.front() == '/' ? 1 : 0;
}

bool lexically_same_folder(std::string_view a, std::string_view b) {
  return a == b || folder_path_reduced(a) == folder_path_reduced(b);
}

path_split split_path(std::string_view path) {
  return backslash_separates ? split_windows_path(path) : split_posix_path(path, '/');
}

}  // namespace honmon
