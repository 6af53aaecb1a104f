/*
 * Starts a program with fork and execve, its output led to pipes, a file, a closed pipe or a
 * pseudo-terminal, and gathers what it prints, how it ended and what it used. Arguments and
 * environment are built before the fork; the child sets up its folder, descriptors and limits and
 * then executes. The parent reads both streams to their end or the deadline before it waits for
 * the child. Reading has to come first, since a program that fills a pipe blocks until someone
 * empties it.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

extern char** environ;  // the test's own environment

namespace honmon::testing {

namespace {

// Collects both streams until they close or the deadline passes.
void drain(int out_fd, int err_fd, program_result& result,
           std::chrono::steady_clock::time_point deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      return;
    }
    // The time left is worked out anew on each round, so output or an interrupted wait does not
    // extend the deadline.
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as an event too: the read then returns 0, or fails on a terminal, and the
      // stream is done.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        // poll skips negative descriptors, so a finished stream no longer wakes the loop; the
        // caller still closes the real one.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// A pseudo-terminal in raw mode: what the program writes reaches the master
// unchanged (no CR before LF).
struct pseudo_terminal {
  int master = -1;
  int slave = -1;
};

pseudo_terminal open_pseudo_terminal() {
  pseudo_terminal pty;
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const char* name = ::ptsname(pty.master);
  pty.slave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
  termios mode{};
  if (pty.slave < 0 || ::tcgetattr(pty.slave, &mode) != 0) throw std::runtime_error("no pseudo-terminal");
  ::cfmakeraw(&mode);
  ::tcsetattr(pty.slave, TCSANOW, &mode);
  ::fcntl(pty.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
  return pty;
}

}  // namespace

program_result run_program(const std::string& path, const std::vector<std::string>& args,
                           const run_options& options) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  // The copies that dup2 makes lack this flag, so the child keeps its standard streams across
  // execve while the originals close.
  for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::vector<std::string> argv_strings{options.argv0.value_or(path)};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment_strings;
  for (char** variable = environ; *variable != nullptr; ++variable) environment_strings.emplace_back(*variable);
  for (const std::string& added : options.environment) {
    // The name keeps its equals sign, so adding PATH=/x replaces the PATH entry but leaves one
    // called PATHEXT alone.
    const std::string name = added.substr(0, added.find('=') + 1);
    std::erase_if(environment_strings, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    environment_strings.push_back(added);
  }
  std::vector<char*> environment;
  for (auto& s : environment_strings) environment.push_back(s.data());
  environment.push_back(nullptr);

#if defined(F_SETPIPE_SZ)
  // A program to be interrupted waits in a write of its listing until the
  // test reads it, so that it is still there for the signal.
  if (options.interrupt_after_output) ::fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);
#endif
  pseudo_terminal pty;
  if (options.terminal) pty = open_pseudo_terminal();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A step that fails before execve ends the child with 127, and the test sees that as the exit
    // status. _exit skips the exit handlers and stream buffers copied from the test process.
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) _exit(127);
    if (options.stdout_to_closed_pipe) {
      int dead[2];
      if (::pipe(dead) != 0) _exit(127);
      ::close(dead[0]);
      ::dup2(dead[1], STDOUT_FILENO);
      ::close(dead[1]);
    } else if (options.close_stdout) {
      ::close(STDOUT_FILENO);
    } else if (!options.stdout_file.empty()) {
      const int file = ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (file < 0) _exit(127);
      ::dup2(file, STDOUT_FILENO);
      ::close(file);
    } else if (options.terminal) {
      ::dup2(pty.slave, STDOUT_FILENO);
    } else {
      ::dup2(out_pipe[1], STDOUT_FILENO);
    }
    ::dup2(options.terminal ? pty.slave : err_pipe[1], STDERR_FILENO);
    // Only the three standard descriptors go to the program, whatever the
    // test runner left open: a limit on descriptors then means what it says.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    const std::pair<int, unsigned long> limits[] = {{RLIMIT_FSIZE, options.file_size_limit},
                                                    {RLIMIT_NOFILE, options.open_files_limit},
                                                    {RLIMIT_AS, options.address_space_limit}};
    for (const auto& [resource, limit] : limits) {
      // Both the soft and the hard limit are set; 0 leaves the inherited one.
      const rlimit value{limit, limit};
      if (limit != 0 && ::setrlimit(resource, &value) != 0) _exit(127);
    }
    ::execve(path.c_str(), argv.data(), environment.data());
    _exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (options.terminal) {
    // The master reads the terminal's output until the program has closed
    // it (then the read fails): that is its standard output.
    ::close(pty.slave);
    ::close(out_pipe[0]);
    // From here on the master stands in for the pipe, so reading and closing below need no
    // separate case. The error pipe has no writer left and ends at once, leaving result.err empty.
    out_pipe[0] = pty.master;
  }
  program_result result;
  const auto start = std::chrono::steady_clock::now();
  if (options.interrupt_after_output) {
    // poll also returns if the program closes its output without printing. The signal still has a
    // valid target then, because a child keeps its pid until wait4 collects it.
    pollfd first{out_pipe[0], POLLIN, 0};
    while (::poll(&first, 1, -1) < 0 && errno == EINTR) {
    }
    ::kill(pid, SIGINT);
  }
  drain(out_pipe[0], err_pipe[0], result, start + std::chrono::seconds(options.timeout_seconds));
  // SIGKILL cannot be caught, so the wait below ends.
  if (result.timed_out) ::kill(pid, SIGKILL);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_resident_kib = usage.ru_maxrss;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Just one of the two applies: status stays -1 after a signal, and signal stays 0 after a normal
  // exit.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace honmon::testing
