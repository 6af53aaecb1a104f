#include "support/system.hpp"

#include <stdexcept>

#if !defined(_WIN32)
#include <fcntl.h>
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

#if defined(_WIN32)
standard_streams_to_files::standard_streams_to_files(const std::string&, const std::string&) {
  throw std::logic_error("standard_streams_to_files: POSIX only");
}
standard_streams_to_files::~standard_streams_to_files() = default;
#else
namespace {
void point_at(int fd, const std::string& path) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) throw std::runtime_error("cannot create " + path);
  ::dup2(file, fd);
  ::close(file);
}
}  // namespace

standard_streams_to_files::standard_streams_to_files(const std::string& out, const std::string& err)
    : saved_out_(::dup(STDOUT_FILENO)), saved_err_(::dup(STDERR_FILENO)) {
  point_at(STDOUT_FILENO, out);
  point_at(STDERR_FILENO, err);
}

standard_streams_to_files::~standard_streams_to_files() {
  ::dup2(saved_out_, STDOUT_FILENO);
  ::dup2(saved_err_, STDERR_FILENO);
  ::close(saved_out_);
  ::close(saved_err_);
}
#endif

std::string opened_as(const std::string& path_on_disk) {
  if (!on_windows) return path_on_disk;
  std::string path = path_on_disk;
  for (std::size_t i = path.find_last_of('/') + 1; i < path.size(); ++i) {
    if (path[i] >= 'a' && path[i] <= 'z') path[i] = static_cast<char>(path[i] - 'a' + 'A');
  }
  return path;
}

}  // namespace honmon::testing
