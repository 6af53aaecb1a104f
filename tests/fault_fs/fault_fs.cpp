// fault_fs: a folder served read-only through FUSE, with the faults a test
// chooses: reads of chosen byte ranges of chosen files that fail with EIO,
// slow answers, files that vanish or shrink (rules.hpp says how to write them).
//
//   fault_fs [--rule RULE]... [--control FILE] [--end-with-parent] SOURCE MOUNTPOINT
//
// It stays in the foreground, prints "mounted" on standard output once the
// mount is there, and unmounts when SIGTERM, SIGINT or SIGHUP comes, or with
// --end-with-parent when the process that started it ends (a test killed by
// its timeout leaves no mount behind). The rules of --control FILE are read
// again whenever the file changed: replace it in one step (write another
// file and rename it over this one) to change the faults while a program
// runs. Reads go to the rules one by one, as the program makes them (direct
// I/O: no page cache between them; a large read is cut into pieces of the
// kernel's size).
// Tests use it through tests/support/fault_fs.hpp (C++), tests/fault_fs.sh
// (shell) and python/tests/conftest.py (Python).

#define FUSE_USE_VERSION 314
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rules.hpp"

namespace honmon::fault_fs {

namespace {

class served_folder {
 public:
  int root = -1;
  std::vector<rule> fixed;  // from the command line
  std::string control;      // absolute; empty: none

  file_view view(const std::string& path) {
    const std::lock_guard<std::mutex> held(lock_);
    reload_control();
    std::vector<rule> all = fixed;
    all.insert(all.end(), from_control_.begin(), from_control_.end());
    return view_of(all, path, bytes_read_[path]);
  }
  void count(const std::string& path, std::uint64_t bytes) {
    const std::lock_guard<std::mutex> held(lock_);
    bytes_read_[path] += bytes;
  }

 private:
  // Reads the control file again when it is another file than last time, or
  // the same one changed.
  void reload_control() {
    if (control.empty()) return;
    struct stat now {};
    if (::stat(control.c_str(), &now) != 0) {
      from_control_.clear();
      seen_ = {};
      return;
    }
    if (now.st_ino == seen_.st_ino && now.st_size == seen_.st_size && now.st_mtim.tv_sec == seen_.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec)
      return;
    seen_ = now;
    from_control_.clear();
    std::ifstream in(control);
    for (std::string line; std::getline(in, line);) {
      if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
      std::string error;
      if (auto made = parse_rule(line, error)) {
        from_control_.push_back(*made);
      } else {
        std::fprintf(stderr, "fault_fs: %s\n", error.c_str());
      }
    }
  }

  std::mutex lock_;
  std::vector<rule> from_control_;
  struct stat seen_ {};
  std::map<std::string, std::uint64_t> bytes_read_;
};

served_folder& served() { return *static_cast<served_folder*>(fuse_get_context()->private_data); }

// The path under the served folder that openat takes ("." for the root).
std::string at(const char* path) {
  const std::string inside = relative(path);
  return inside.empty() ? "." : inside;
}

void wait(const file_view& view) {
  if (view.delay_milliseconds != 0) std::this_thread::sleep_for(std::chrono::milliseconds(view.delay_milliseconds));
}

void* init(fuse_conn_info*, fuse_config* config) {
  served_folder& folder = served();
  // Every question reaches the rules: nothing the kernel learnt stays.
  config->entry_timeout = config->attr_timeout = config->negative_timeout = 0;
  config->use_ino = 1;
  config->kernel_cache = 0;
  config->direct_io = 1;
  return &folder;
}

int getattr(const char* path, struct stat* attributes, fuse_file_info* file) {
  served_folder& folder = served();
  const file_view view = folder.view(relative(path));
  // An open file still answers (fstat) when its name has vanished.
  if (view.vanished && file == nullptr) return -ENOENT;
  const int result = file != nullptr ? ::fstat(static_cast<int>(file->fh), attributes)
                                     : ::fstatat(folder.root, at(path).c_str(), attributes, AT_SYMLINK_NOFOLLOW);
  if (result != 0) return -errno;
  if (S_ISREG(attributes->st_mode) && static_cast<std::uint64_t>(attributes->st_size) > view.size_limit)
    attributes->st_size = static_cast<off_t>(view.size_limit);
  return 0;
}

int read_link(const char* path, char* target, size_t size) {
  if (served().view(relative(path)).vanished) return -ENOENT;
  const ssize_t length = ::readlinkat(served().root, at(path).c_str(), target, size - 1);
  if (length < 0) return -errno;
  target[length] = '\0';
  return 0;
}

int open_file(const char* path, fuse_file_info* file) {
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const file_view view = served().view(relative(path));
  if (view.vanished) return -ENOENT;
  wait(view);
  const int fd = ::openat(served().root, at(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int read_file(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  served_folder& folder = served();
  const std::string name = relative(path);
  const file_view view = folder.view(name);
  wait(view);
  const auto start = static_cast<std::uint64_t>(offset);
  if (view.read_fails(start, size)) return -EIO;
  if (start >= view.size_limit) return 0;
  size = static_cast<size_t>(std::min<std::uint64_t>(size, view.size_limit - start));
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(static_cast<int>(file->fh), buffer + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -errno;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  folder.count(name, done);
  return static_cast<int>(done);
}

int release(const char*, fuse_file_info* file) { return ::close(static_cast<int>(file->fh)) == 0 ? 0 : -errno; }

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  served_folder& folder = served();
  const std::string inside = relative(path);
  if (folder.view(inside).vanished) return -ENOENT;
  const int fd = ::openat(folder.root, at(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
  if (!listing) {
    ::close(fd);
    return -ENOMEM;
  }
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    const std::string full = inside.empty() ? name : inside + "/" + name;
    if (name != "." && name != ".." && folder.view(full).vanished) continue;
    if (fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{}) != 0) break;
  }
  return 0;
}

int statfs(const char*, struct statvfs* about) { return ::fstatvfs(served().root, about) == 0 ? 0 : -errno; }

fuse_operations operations() {
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.readlink = read_link;
  ops.open = open_file;
  ops.read = read_file;
  ops.release = release;
  ops.readdir = read_folder;
  ops.statfs = statfs;
  return ops;
}

struct command_line {
  explicit command_line(served_folder& into) : folder(into) {}
  served_folder& folder;
  bool end_with_parent = false;
  std::string source, mountpoint;
};

std::string absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char here[PATH_MAX];
  return ::getcwd(here, sizeof here) != nullptr ? std::string(here) + "/" + path : path;
}

bool parse(int argc, char** argv, command_line& into) {
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--rule" && has_value) {
      std::string error;
      auto made = parse_rule(argv[++i], error);
      if (!made) {
        std::fprintf(stderr, "fault_fs: %s\n", error.c_str());
        return false;
      }
      into.folder.fixed.push_back(*made);
    } else if (word == "--control" && has_value) {
      into.folder.control = absolute(argv[++i]);
    } else if (word == "--end-with-parent") {
      into.end_with_parent = true;
    } else {
      plain.push_back(word);
    }
  }
  if (plain.size() != 2) {
    std::fprintf(stderr,
                 "usage: fault_fs [--rule RULE]... [--control FILE] [--end-with-parent] SOURCE MOUNTPOINT\n");
    return false;
  }
  into.source = plain[0];
  into.mountpoint = plain[1];
  return true;
}

int serve(fuse* mounted) {
  fuse_loop_config* config = fuse_loop_cfg_create();
  // Without a number libfuse 3.14 complains of an invalid value it made itself.
  fuse_loop_cfg_set_idle_threads(config, 10);
  fuse_loop_cfg_set_max_threads(config, 16);
  const int result = fuse_loop_mt(mounted, config);
  fuse_loop_cfg_destroy(config);
  return result;
}

int run(int argc, char** argv) {
  const pid_t parent = ::getppid();
  served_folder folder;
  command_line chosen(folder);
  if (!parse(argc, argv, chosen)) return 2;
  folder.root = ::open(chosen.source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.root < 0) {
    std::fprintf(stderr, "fault_fs: can't open %s: %s\n", chosen.source.c_str(), std::strerror(errno));
    return 1;
  }
  char name[] = "fault_fs";
  char option[] = "-o";
  char options[] = "ro,fsname=fault_fs,subtype=fault_fs";
  char* fuse_argv[] = {name, option, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  const fuse_operations ops = operations();
  fuse* mounted = fuse_new(&args, &ops, sizeof ops, &folder);
  if (mounted == nullptr) return 1;
  int status = 1;
  if (fuse_mount(mounted, chosen.mountpoint.c_str()) == 0) {
    fuse_session* session = fuse_get_session(mounted);
    if (fuse_set_signal_handlers(session) == 0) {
      if (chosen.end_with_parent) ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The parent may have ended before the line above.
      if (!chosen.end_with_parent || ::getppid() == parent) {
        std::printf("mounted\n");
        std::fflush(stdout);
        // The loop gives the number of the signal that ended it.
        status = serve(mounted) < 0 ? 1 : 0;
      }
      fuse_remove_signal_handlers(session);
    }
    fuse_unmount(mounted);
  }
  fuse_destroy(mounted);
  return status;
}

}  // namespace

}  // namespace honmon::fault_fs

int main(int argc, char** argv) { return honmon::fault_fs::run(argc, argv); }
