/*
 * Runs the fault file system as a child process and ties its mount to the life of an object. The
 * constructor writes the rules, starts the daemon with its standard output on a pipe and waits
 * there for word of the mount; undo ends and reaps the child, then detaches a mount left behind.
 * Rules, messages and mount point share one work folder, and the daemon is given the rules file by
 * path. The Windows branch has stubs only.
 */
#include "support/fault_fs.hpp"

#if defined(_WIN32)

namespace honmon::testing {

std::string fault_fs::unavailable() { return "there is no FUSE on Windows"; }
const std::string& fault_fs::program() {
  static const std::string none;
  return none;
}
fault_fs::fault_fs(const std::string&, const std::vector<std::string>&) { ADD_FAILURE() << unavailable(); }
fault_fs::~fault_fs() = default;
void fault_fs::undo() {}
void fault_fs::set_rules(const std::vector<std::string>&) {}
std::string fault_fs::messages() const { return {}; }
// The error is -1 and not 0, so a caller cannot take this for a successful empty read.
range_read read_range(const std::string&, std::uint64_t, std::size_t) { return {{}, -1}; }

}  // namespace honmon::testing

#else

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace honmon::testing {

namespace {

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool still_mounted(const std::string& point) {
  std::ifstream mounts("/proc/mounts");
  for (std::string line; std::getline(mounts, line);) {
    // The spaces tie the match to the whole mount point field followed by a type that begins with
    // fuse.
    if (line.find(" " + point + " fuse") != std::string::npos) return true;
  }
  return false;
}

// Waits up to `seconds` for the line "mounted" on `fd`.
bool mount_announced(int fd, int seconds) {
  std::string said;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The text is gathered across reads, since a pipe may deliver "mou" and "nted\n" separately.
  while (said.find("mounted\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // End of file means that no write end is left open, as when the child exits early, so the wait
    // stops before its deadline.
    if (got == 0 || (got < 0 && errno != EINTR)) return false;
    if (got > 0) said.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Whether `pid` ended within `seconds`, reaped.
bool ended(int pid, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void write_rules(const std::string& path, const std::vector<std::string>& rules) {
  // Written beside it and renamed over it: the file system never reads half a file.
  const std::string next = path + ".next";
  {
    // The inner scope closes and flushes the stream before the rename.
    std::ofstream out(next, std::ios::trunc);
    for (const std::string& rule : rules) out << rule << "\n";
  }
  std::filesystem::rename(next, path);
}

}  // namespace

const std::string& fault_fs::program() {
  static const std::string path = FAULT_FS_PATH;
  return path;
}

std::string fault_fs::unavailable() {
  if (program().empty()) return "fault_fs was not built (no libfuse3: Debian libfuse3-dev)";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing (no FUSE in this kernel or container)";
  if (!on_path("fusermount3")) return "fusermount3 is missing (Debian: apt install fuse3)";
  return {};
}

fault_fs::fault_fs(const std::string& source, const std::vector<std::string>& rules) : mount_point_(work_ / "mount") {
  std::filesystem::create_directory(mount_point_);
  write_rules(work_ / "rules", rules);
  std::vector<std::string> words = {program(), "--end-with-parent", "--control", work_ / "rules"};
  words.push_back(source);
  words.push_back(mount_point_);
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so words must be complete by now and stay
  // unchanged until execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int announced[2];
  if (::pipe2(announced, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the fault file system";
    return;
  }
  const int errors = ::open((work_ / "messages").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The child's dup2 copies lose the close-on-exec flag, so it keeps descriptors 0 to 2 while the
  // originals close at execv. The parent must close its own write end, or it would never see end
  // of file when the child dies.
  const int pid = ::fork();
  if (pid == 0) {
    ::dup2(nothing, 0);
    ::dup2(announced[1], 1);
    ::dup2(errors, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(announced[1]);
  ::close(errors);
  ::close(nothing);
  // Stored before the wait, so that undo can end a daemon that never mounts.
  pid_ = pid;
  // A sanitizer's build on a loaded machine starts slowly.
  const bool up = pid > 0 && mount_announced(announced[0], 60);
  ::close(announced[0]);
  if (!up) {
    // Ending the child first lets its last messages reach the file before they are read below.
    undo();
    ADD_FAILURE() << "the fault file system did not mount " << source << ": " << messages();
  }
}

fault_fs::~fault_fs() { undo(); }

void fault_fs::undo() {
  // Makes a second call harmless, as when the destructor follows a failed constructor.
  if (pid_ <= 0) return;
  // It unmounts itself at SIGTERM; a daemon that does not end is killed,
  // and its mount undone lazily.
  ::kill(pid_, SIGTERM);
  if (!ended(pid_, 20)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (still_mounted(mount_point_)) {
    const std::string undo = "fusermount3 -uz '" + mount_point_ + "' 2> /dev/null";
    if (std::system(undo.c_str()) != 0) ADD_FAILURE() << mount_point_ << " is still mounted";
  }
}

void fault_fs::set_rules(const std::vector<std::string>& rules) { write_rules(work_ / "rules", rules); }

std::string fault_fs::messages() const {
  std::ifstream in(work_ / "messages");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

range_read read_range(const std::string& path, std::uint64_t offset, std::size_t length) {
  range_read result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, errno};
  result.bytes.resize(length);
  const ssize_t got = ::pread(fd, result.bytes.data(), length, static_cast<off_t>(offset));
  result.error = got < 0 ? errno : 0;
  // A read across the end is cut to what came: 100 bytes asked at offset 950 of a 1000-byte file
  // give 50 bytes and error 0.
  result.bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  ::close(fd);
  return result;
}

}  // namespace honmon::testing

#endif
