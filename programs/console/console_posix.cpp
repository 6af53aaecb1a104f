// The console's system calls on POSIX systems.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console_system.hpp"

namespace honmon::console_system {

namespace {

bool is_open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Occupies a closed standard descriptor with /dev/null.
void hold_place(int fd, int mode) {
  const int placeholder = ::open("/dev/null", mode | O_CLOEXEC);
  if (placeholder >= 0 && placeholder != fd) {
    ::dup2(placeholder, fd);
    ::close(placeholder);
  }
}

}  // namespace

standard_streams prepare_standard_streams() {
  standard_streams state;
  // A closed pipe or a file size limit is a failed write with a message, not
  // a silent death by signal.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  if (!is_open_descriptor(STDIN_FILENO)) hold_place(STDIN_FILENO, O_RDONLY);
  if (!is_open_descriptor(STDOUT_FILENO)) {
    hold_place(STDOUT_FILENO, O_WRONLY);
    state.output_usable = false;
  }
  if (!is_open_descriptor(STDERR_FILENO)) hold_place(STDERR_FILENO, O_WRONLY);
  state.output_terminal = state.output_usable && ::isatty(STDOUT_FILENO) == 1;
  state.error_terminal = ::isatty(STDERR_FILENO) == 1;
  return state;
}

void end_on_interrupt(std::string_view) {}

std::size_t terminal_width() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

write_result write_all(stream to, std::string_view bytes) {
  const int fd = to == stream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) return write_result::reader_gone;
    if (written <= 0) return write_result::failed;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return write_result::written;
}

void end_as_closed_pipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  ::raise(SIGPIPE);
  ::_exit(1);  // never reached: the signal ends the process
}

bool terminal_reads_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string_view locale(value);
    const std::string_view charset = locale.substr(std::min(locale.find('.'), locale.size()));
    std::string lower;
    for (const char c : charset) {
      if (c != '-') lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lower.rfind(".utf8", 0) == 0;
  }
  return false;
}

bool is_terminal_lead_byte(unsigned char) { return false; }

output_kind kind_of_output(const std::string& path) {
  // Opened without waiting (a FIFO) and without becoming the controlling
  // terminal; only to be asked what it is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return output_kind::other;
  const bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  return terminal ? output_kind::terminal : output_kind::other;
}

}  // namespace honmon::console_system
