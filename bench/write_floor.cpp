// write-floor BYTES FILE: writes BYTES bytes to FILE from one 256 KiB buffer
// in memory. What writing the output costs at all, with no input to read and
// nothing to decode: the floor under any converter. (cat is no such floor:
// it copies inside the kernel.)

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BYTES FILE\n", argv[0]);
    return 2;
  }
  unsigned long long left = std::strtoull(argv[1], nullptr, 10);
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::vector<char> buffer(256 * 1024, 'x');
  while (left > 0) {
    const std::size_t chunk = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    const ssize_t written = ::write(fd, buffer.data(), chunk);
    if (written <= 0) {
      std::perror(argv[2]);
      return 1;
    }
    left -= static_cast<unsigned long long>(written);
  }
  return ::close(fd) == 0 ? 0 : 1;
}
