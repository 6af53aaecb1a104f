#include "support/system.hpp"

#include <stdexcept>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace honmon::testing {

bool running_as_root() {
#if defined(_WIN32)
  return false;
#else
  return ::geteuid() == 0;
#endif
}

void make_fifo(const std::string& path) {
#if defined(_WIN32)
  throw std::logic_error("no FIFOs on Windows: " + path);
#else
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path);
#endif
}

std::string opened_as(const std::string& path_on_disk) {
  if (!on_windows) return path_on_disk;
  std::string path = path_on_disk;
  for (std::size_t i = path.find_last_of('/') + 1; i < path.size(); ++i) {
    if (path[i] >= 'a' && path[i] <= 'z') path[i] = static_cast<char>(path[i] - 'a' + 'A');
  }
  return path;
}

}  // namespace honmon::testing
