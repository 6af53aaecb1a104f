/*
 * Fills closed standard descriptors with /dev/null, then sends text straight to them through
 * write_all. A standard output that began closed makes print fail, although its placeholder would
 * accept the bytes.
 */
#include "converter/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "converter/write_all.hpp"

namespace honmon {

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Occupies a closed standard descriptor with /dev/null.
void hold_place(int fd, int mode) {
  const int placeholder = ::open("/dev/null", mode | O_CLOEXEC);
  // open returns the lowest free number, so the placeholder can be fd itself, which must then stay
  // open.
  if (placeholder >= 0 && placeholder != fd) {
    ::dup2(placeholder, fd);
    ::close(placeholder);
  }
}

}  // namespace

console::console() {
  if (!is_open(STDIN_FILENO)) hold_place(STDIN_FILENO, O_RDONLY);
  if (!is_open(STDOUT_FILENO)) {
    hold_place(STDOUT_FILENO, O_WRONLY);
    stdout_usable_ = false;
  }
  if (!is_open(STDERR_FILENO)) hold_place(STDERR_FILENO, O_WRONLY);
}

bool console::print(std::string_view text) {
  return stdout_usable_ && write_all(STDOUT_FILENO, text.data(), text.size());
}

void console::report(std::string_view text) {
  (void)write_all(STDERR_FILENO, text.data(), text.size());
}

}  // namespace honmon
