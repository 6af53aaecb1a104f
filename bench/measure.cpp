// measure ROUNDS FRESH -- COMMAND...: runs COMMAND ROUNDS times, removing
// FRESH (the command's output file) before each round, and prints one line:
// the median, min and max wall time in seconds and the peak resident memory
// in KiB of the slowest-growing round. Standard output of the command is
// discarded; a failing round stops the measurement with exit status 1.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "usage: %s ROUNDS FRESH -- COMMAND...\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const std::string fresh = argv[2];
  std::vector<double> seconds;
  long peak_kib = 0;
  for (int r = 0; r < rounds; ++r) {
    if (fresh != "-") ::unlink(fresh.c_str());
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::execvp(argv[4], argv + 4);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", argv[4]);
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.3f %.3f %.3f %ld\n", seconds[seconds.size() / 2], seconds.front(), seconds.back(), peak_kib);
  return 0;
}
