/*
 * Gives the tests one set of calls into the operating system, with a Windows and a POSIX body
 * chosen at compile time. Where a system lacks the feature, a call either throws std::logic_error
 * or answers with false or an empty string, so a test has to be skipped before it reaches one that
 * throws. Two classes change state of the whole process, the descriptor limit and descriptors 1
 * and 2: their constructors save the old state and their destructors put it back. The two
 * functions that fork get their answer through the child's exit status.
 */
#include "support/system.hpp"

#include <stdexcept>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
descriptors_left::descriptors_left(unsigned) { throw std::logic_error("descriptors_left: POSIX only"); }
descriptors_left::~descriptors_left() = default;
#else
descriptors_left::descriptors_left(unsigned more) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("getrlimit failed");
  // Only the soft limit is lowered. The hard limit stays as it was, which is what lets an
  // unprivileged process raise the soft one again in the destructor.
  saved_soft_ = limit.rlim_cur;
  // The lowest free descriptor: every new one is at least this.
  const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (lowest_free < 0) throw std::runtime_error("cannot open /dev/null");
  ::close(lowest_free);
  // The limit is one above the highest number allowed: with 0, 1 and 2 open, lowest_free is 3, and
  // `more` = 2 gives 5, so just 3 and 4 can still be opened.
  limit.rlim_cur = static_cast<rlim_t>(lowest_free) + more;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}
descriptors_left::~descriptors_left() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(saved_soft_);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}
#endif

#if defined(_WIN32)
standard_streams_to_files::standard_streams_to_files(const std::string&, const std::string&) {
  throw std::logic_error("standard_streams_to_files: POSIX only");
}
standard_streams_to_files::~standard_streams_to_files() = default;
#else
namespace {
void point_at(int fd, const std::string& path) {
  // O_CLOEXEC applies to this temporary descriptor alone: dup2 clears the flag on its copy, so
  // programs started later still inherit `fd`.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) throw std::runtime_error("cannot create " + path);
  ::dup2(file, fd);
  ::close(file);
}
}  // namespace

// The copies are taken in the initializer list, before point_at replaces descriptors 1 and 2;
// afterwards the originals could no longer be reached.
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
  const std::size_t joint = path.find_last_of('/');
  if (joint != std::string::npos) path[joint] = '\\';  // the converter joins with "\\"
  // Without a "/", joint is npos and joint + 1 wraps to 0, so the whole name is converted.
  // "data/x1.idx" becomes "data\X1.IDX"; bytes outside a to z stay.
  for (std::size_t i = joint + 1; i < path.size(); ++i) {
    if (path[i] >= 'a' && path[i] <= 'z') path[i] = static_cast<char>(path[i] - 'a' + 'A');
  }
  return path;
}

bool byte_range_locked(const std::string& path) {
#if defined(_WIN32)
  throw std::logic_error("no fcntl locks on Windows: " + path);
#else
  // A child asks, as a process of its own: a lock of the asking process
  // itself would not count.
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock whole {};
    // A write lock conflicts with read and write locks alike, so asking for one finds either.
    // Start and length are left at zero, which means from the first byte to the end, however far
    // the file grows.
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // F_GETLK sets l_type to F_UNLCK when nothing conflicts. The child exits with 0 for unlocked,
    // 1 for locked and 2 when it could not ask, which the parent turns into an exception rather
    // than "not locked".
    _exit(fd >= 0 && ::fcntl(fd, F_GETLK, &whole) == 0 ? (whole.l_type == F_UNLCK ? 0 : 1) : 2);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2) {
    throw std::runtime_error("cannot ask for the locks of " + path);
  }
  return WEXITSTATUS(status) == 1;
#endif
}

int status_of_child(const std::function<int()>& body) {
#if defined(_WIN32)
  (void)body;
  throw std::logic_error("no fork on Windows");
#else
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int status = 126;
    try {
      status = body();
    } catch (...) {
    }
    // _exit runs no exit handlers and flushes no stdio buffers, which the child holds as copies of
    // the parent's. An exception has to be caught before this, or it would unwind into the
    // caller's code in the child.
    _exit(status);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

bool make_folder(const std::string& path) {
#if defined(_WIN32)
  // A length of -1 makes the count include the terminating null.
  const int size = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), size);
  return CreateDirectoryW(wide.c_str(), nullptr) != 0;
#else
  return ::mkdir(path.c_str(), 0755) == 0;
#endif
}

std::string embedded_manifest(const std::string& path) {
#if defined(_WIN32)
  const HMODULE program = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (program == nullptr) return {};
  std::string text;
  if (const HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    if (const HGLOBAL loaded = LoadResource(program, found)) {
      // The resource's bytes lie in the loaded module, so they are copied before FreeLibrary
      // unmaps it.
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(program, found));
    }
  }
  FreeLibrary(program);
  return text;
#else
  (void)path;
  return {};
#endif
}

bool exchange_names(const std::string& a, const std::string& b) {
#if defined(__linux__)
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  (void)a;
  (void)b;
  return false;
#endif
}

std::string another_drive(const std::string& than) {
#if defined(_WIN32)
  for (const char* drive : {"Z:", "C:", "D:", "Y:"}) {
    if (drive != than && GetDriveTypeA((std::string(drive) + "\\").c_str()) > DRIVE_NO_ROOT_DIR) return drive;
  }
#endif
  (void)than;
  return {};
}

bool console_output_opens() {
#if defined(_WIN32)
  const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  // This succeeds only for a console handle, and needs the read access asked for above.
  const bool is_console = GetConsoleMode(console, &mode) != 0;
  CloseHandle(console);
  return is_console;
#else
  return false;
#endif
}

}  // namespace honmon::testing
