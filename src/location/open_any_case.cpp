#include "location/open_any_case.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "location/ascii_case.hpp"

namespace honmon {

namespace {

// A candidate opens when it is something other than a directory that can be
// opened for reading. O_NONBLOCK keeps a FIFO from stalling the open.
unique_fd open_candidate(const std::string& path) {
  unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return unique_fd();
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// The entries of `directory` that equal `name` but for ASCII letter case, in
// search order; nothing when the directory cannot be listed.
std::optional<std::vector<std::string>> listed_variants(std::string_view directory,
                                                        std::string_view name) {
  DIR* listing = ::opendir(std::string(directory).c_str());
  if (listing == nullptr) return std::nullopt;
  std::vector<std::string> variants;
  while (const dirent* entry = ::readdir(listing)) {
    if (equal_ignoring_ascii_case(entry->d_name, name)) variants.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  std::sort(variants.begin(), variants.end(), [](const std::string& a, const std::string& b) {
    return case_variant_number(a) < case_variant_number(b);
  });
  return variants;
}

std::optional<opened_file> try_variant(const std::string& prefix, std::string_view variant) {
  std::string path = prefix + std::string(variant);
  unique_fd fd = open_candidate(path);
  if (!fd) return std::nullopt;
  return opened_file{std::move(fd), std::move(path)};
}

}  // namespace

std::optional<opened_file> open_any_case(std::string_view directory, std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  const std::string prefix = std::string(directory) + "/";
  std::string variant = ascii_upper(name);

  // All upper case comes first in the search order, and on a file system
  // that ignores case it is the only attempt needed.
  if (auto opened = try_variant(prefix, variant)) return opened;

  // Otherwise only the names actually present can open: one listing replaces
  // up to 2^31 attempts, in the same order.
  if (auto present = listed_variants(directory, name)) {
    for (const std::string& candidate : *present) {
      if (candidate == variant) continue;  // tried first
      if (auto opened = try_variant(prefix, candidate)) return opened;
    }
    return std::nullopt;
  }
  while (next_case_variant(variant)) {
    if (auto opened = try_variant(prefix, variant)) return opened;
  }
  return std::nullopt;
}

}  // namespace honmon
