#include "startup.hpp"

#define FUSE_USE_VERSION 314
#include <fuse_log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>

namespace honmon::mount {

namespace {

std::mutex messages_mutex;
std::string first_message;  // what libfuse said of a failure; guarded by messages_mutex
std::atomic<bool> up{false};
int parent_pipe = -1;                     // the write end, in a child that went to the background
bool in_background = false;

void write_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The first line, without the name of libfuse or fusermount3 before it.
std::string without_prefix_and_newline(std::string text) {
  const std::size_t newline = text.find('\n');
  if (newline != std::string::npos) text.erase(newline);
  for (std::string_view prefix : {"fuse: ", "fusermount3: "}) {
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
  }
  return text;
}

void log_message(fuse_log_level level, const char* format, va_list arguments) {
  char buffer[1024];
  const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  if (written < 0) return;
  // vsnprintf returns the length the full text would have had: a 2000-byte message gives 2000, cut
  // here to the 1023 bytes the buffer holds before its terminator.
  const std::string_view text(buffer, std::min(static_cast<std::size_t>(written), sizeof buffer - 1));
  // Lower levels are more severe, so this keeps errors and worse; milder messages are written at
  // once even before the mount is up.
  if (level <= FUSE_LOG_ERR && !up.load()) {
    // libfuse writes some lines in pieces: they are put together here.
    const std::lock_guard lock(messages_mutex);
    if (first_message.size() < 4096) first_message += text;
    return;
  }
  write_error(text);
}

void redirect_to_null() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
  // When a standard stream was closed, open can return 0, 1 or 2; that descriptor is then one of
  // the streams itself and must stay open.
  if (null > STDERR_FILENO) ::close(null);
}

}  // namespace

bool is_directory(const std::string& path, std::string& reason) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    reason = std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

std::string hides_the_set(const std::string& mount_point, const std::string& index_path) {
  struct stat target {};
  if (::stat(mount_point.c_str(), &target) != 0) return {};
  const std::size_t slash = index_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : index_path.substr(0, slash + 1);
  int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Up from the index file's folder, one ".." at a time, to the root (its
  // own parent).
  for (struct stat here {}; at >= 0 && ::fstat(at, &here) == 0;) {
    if (here.st_dev == target.st_dev && here.st_ino == target.st_ino) {
      ::close(at);
      return "it holds the set";
    }
    const int parent = ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat above {};
    const bool at_root = parent < 0 || ::fstat(parent, &above) != 0 ||
                         (above.st_dev == here.st_dev && above.st_ino == here.st_ino);
    ::close(at);
    at = at_root ? -1 : parent;
    if (at_root && parent >= 0) ::close(parent);
  }
  if (at >= 0) ::close(at);
  return {};
}

std::uint32_t mounting_uid() { return static_cast<std::uint32_t>(::getuid()); }
std::uint32_t mounting_gid() { return static_cast<std::uint32_t>(::getgid()); }

void open_system_log() { ::openlog("honmonmount", LOG_PID | LOG_NDELAY, LOG_DAEMON); }

void system_log(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  ::syslog(LOG_ERR, "%.*s", static_cast<int>(line.size()), line.data());
}

startup_messages::startup_messages() { fuse_set_log_func(log_message); }

std::string startup_messages::first_failure() {
  const std::lock_guard lock(messages_mutex);
  return without_prefix_and_newline(first_message);
}

void startup_messages::mount_is_up() { up.store(true); }

// Returns a duplicate of the real standard error for end_capture to restore, or -1, with which the
// mount runs uncaptured and end_capture does nothing.
int startup_messages::start_capture() {
  std::FILE* taken = std::tmpfile();
  if (taken == nullptr) return -1;
  const int saved = ::dup(STDERR_FILENO);
  if (saved >= 0) ::dup2(::fileno(taken), STDERR_FILENO);
  // The descriptor stays open through STDERR_FILENO until end_capture.
  std::fclose(taken);
  return saved;
}

void startup_messages::end_capture(int saved, bool mounted) {
  if (saved < 0) return;
  std::string captured;
  char chunk[512];
  // Reading at offset captured.size() starts at the file's beginning wherever the writes left its
  // position. With 700 bytes written, the reads give 512, 188 and then 0, which ends the loop.
  for (ssize_t got; (got = ::pread(STDERR_FILENO, chunk, sizeof chunk, static_cast<off_t>(captured.size()))) > 0;) {
    captured.append(chunk, static_cast<std::size_t>(got));
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  if (mounted) {
    write_error(captured);
  } else if (!captured.empty()) {
    const std::lock_guard lock(messages_mutex);
    // Text that libfuse logged itself wins; the captured text is used only when nothing was
    // logged.
    if (first_message.empty()) first_message = captured;
  }
}

bool go_to_background() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  if (child == 0) {
    ::close(ends[0]);
    parent_pipe = ends[1];
    in_background = true;
    ::setsid();
    // The mount point was made absolute; nothing else needs this directory.
    (void)::chdir("/");
    return true;
  }
  ::close(ends[1]);
  char word = 0;
  ssize_t got;
  while ((got = ::read(ends[0], &word, 1)) < 0 && errno == EINTR) {
  }
  // A child that ends without reporting closes the last write end, so read gives 0 instead of 1.
  // That depends on the parent having closed its own copy above, or the read would wait forever.
  if (got == 1) ::_exit(0);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ::_exit(1);
}

namespace {

// The kernel reads ahead of a reader in order by 128 KiB unless told
// otherwise, and FUSE lets a daemon only lower that: where the process may
// (as root), the mount's own read-ahead window (its device's, in sysfs)
// becomes as large as the largest request, so that a read in order costs a
// request per MiB rather than eight.
constexpr unsigned widest_read_ahead_kib = 1024;

void widen_read_ahead(dev_t device) {
  const std::string path = "/sys/class/bdi/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) +
                           "/read_ahead_kb";
  const int window = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (window < 0) return;
  char now[32] = {};
  const ssize_t got = ::pread(window, now, sizeof now - 1, 0);
  if (got > 0 && std::strtoul(now, nullptr, 10) < widest_read_ahead_kib) {
    const std::string wider = std::to_string(widest_read_ahead_kib) + "\n";
    (void)::pwrite(window, wider.data(), wider.size(), 0);
  }
  ::close(window);
}

// Waits for the mount to answer a stat, then lets the messages through and
// tells the parent, if there is one.
void watch_mount(const std::string& mount_point) {
  struct stat status {};
  int result;
  while ((result = ::stat(mount_point.c_str(), &status)) != 0 && errno == EINTR) {
  }
  if (result != 0) return;
  widen_read_ahead(status.st_dev);
  startup_messages::mount_is_up();
  if (!in_background) return;
  redirect_to_null();
  const char word = 'u';
  (void)::write(parent_pipe, &word, 1);
  ::close(parent_pipe);
}

}  // namespace

bool watch_until_up(std::string mount_point, std::thread& watch) {
  try {
    watch = std::thread([mount_point = std::move(mount_point)] { watch_mount(mount_point); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool was_up() { return up.load(); }

}  // namespace honmon::mount
