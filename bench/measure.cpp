// measure ROUNDS FRESH [--stdout FILE] -- COMMAND...: runs COMMAND ROUNDS
// times, removing FRESH (the command's output file) before each round, and
// prints one line: the median, min and max wall time in seconds (to the
// microsecond) and the peak resident memory in KiB of the slowest-growing
// round. Standard output of the command is discarded, or written to FILE
// (as `cat X > FILE` does, with no shell to start); a failing round stops the
// measurement with exit status 1.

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
  std::string stdout_file = "/dev/null";
  int command_at = 3;
  if (argc > 5 && std::string(argv[3]) == "--stdout") {
    stdout_file = argv[4];
    command_at = 5;
  }
  if (argc < command_at + 2 || std::string(argv[command_at]) != "--") {
    std::fprintf(stderr, "usage: %s ROUNDS FRESH [--stdout FILE] -- COMMAND...\n", argv[0]);
    return 2;
  }
  char** command = argv + command_at + 1;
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
      const int out = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, STDOUT_FILENO);
      ::execvp(command[0], command);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", command[0]);
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.6f %.6f %.6f %ld\n", seconds[seconds.size() / 2], seconds.front(), seconds.back(), peak_kib);
  return 0;
}
