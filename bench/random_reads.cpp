// random_reads FILE COUNT SEED: COUNT reads of 4 KiB at random 4 KiB-aligned
// offsets of FILE, one after another, and prints how many a second it made.
// bench/squashfuse-bench.sh runs it on fresh mounts, for cold reads.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "%s FILE COUNT SEED\n", argv[0]);
    return 1;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size < 4096) {
    std::fprintf(stderr, "can't open: %s\n", argv[1]);
    return 1;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  std::mt19937_64 random(std::strtoull(argv[3], nullptr, 10));
  const std::uint64_t pages = static_cast<std::uint64_t>(info.st_size) / 4096;
  static char buffer[4096];
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    const auto offset = static_cast<off_t>((random() % pages) * 4096);
    if (::pread(fd, buffer, sizeof buffer, offset) != static_cast<ssize_t>(sizeof buffer)) {
      std::fprintf(stderr, "can't read: %s\n", argv[1]);
      return 1;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.0f\n", static_cast<double>(count) / took.count());
  return 0;
}
