// measure [--fresh FILE] [--stdout FILE] [--cgroup DIR] -- COMMAND...: runs
// COMMAND once and prints one line: its wall time in seconds (to the
// microsecond) and its peak resident memory in KiB. FILE given to --fresh
// (the command's output file) is removed first. Standard output of the
// command is discarded, or written to the --stdout FILE (as `cat X > FILE`
// does, with no shell to start). With --cgroup, the command runs in that
// control group (its pid is written to DIR/cgroup.procs before it starts).
// A failing command ends with exit status 1. bench/run-bench.sh calls this
// once a round, alternating the commands it compares.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool join_cgroup(const std::string& directory) {
  const std::string procs = directory + "/cgroup.procs";
  const int fd = ::open(procs.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const std::string pid = std::to_string(::getpid());
  const bool joined = ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
  ::close(fd);
  return joined;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fresh, stdout_file = "/dev/null", cgroup;
  int at = 1;
  for (; at + 1 < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
    if (!std::strcmp(argv[at], "--fresh")) fresh = argv[at + 1];
    else if (!std::strcmp(argv[at], "--stdout")) stdout_file = argv[at + 1];
    else if (!std::strcmp(argv[at], "--cgroup")) cgroup = argv[at + 1];
    else break;
  }
  if (at + 1 >= argc || std::strcmp(argv[at], "--") != 0) {
    std::fprintf(stderr, "usage: %s [--fresh FILE] [--stdout FILE] [--cgroup DIR] -- COMMAND...\n", argv[0]);
    return 2;
  }
  char** command = argv + at + 1;
  if (!fresh.empty()) ::unlink(fresh.c_str());
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!cgroup.empty() && !join_cgroup(cgroup)) _exit(126);
    const int out = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", command[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 1;
  }
  std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  return 0;
}
