#include <honmon/honmon.hpp>

#include "platform/platform.hpp"

namespace honmon {

namespace {
constexpr std::size_t longest_examined_path = 256;
}

std::string dir_of_path(std::string_view path) {
  if (path.empty()) return ".";
  if (path == "/") return "/";
  if (path == "." || path == "./" || path == ".." || path == "../") return ".";

  std::string_view copy = path.substr(0, longest_examined_path);
  if (copy.back() == '/') copy.remove_suffix(1);  // one trailing slash only

  // A forward slash anywhere wins over backslashes, except on Windows,
  // where both separate directories alike and the last of either counts.
  std::size_t cut = platform::backslash_separates ? copy.find_last_of("/\\") : copy.rfind('/');
  if (cut == std::string_view::npos) cut = copy.rfind('\\');
  if (cut == std::string_view::npos) return ".";
  if (cut == 0) return "/";
  return std::string(copy.substr(0, cut));
}

}  // namespace honmon
