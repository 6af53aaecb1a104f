#pragma once
// How the mount starts: every failure before the mount is up is one line on
// standard error and exit status 1, and the status is given only once the
// mount answers. The mount's system calls live here.

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace honmon::mount {

// Whether `path` is a directory (following links), or why not, in the
// system's words ("Not a directory", "No such file or directory").
bool is_directory(const std::string& path, std::string& reason);

// Why the mount at `mount_point` would hide the set of the index file at
// `index_path`: the mount point is the index file's folder or a folder
// that holds it (its inputs would be under the mount, and reopening a data
// file would wait for the mount's own answer). Empty when it would not, or
// when the folders cannot be looked at (the set's opening says why).
std::string hides_the_set(const std::string& mount_point, const std::string& index_path);

// The mounting user: the default owner of every node.
std::uint32_t mounting_uid();
std::uint32_t mounting_gid();

// The system log, as a daemon's (LOG_DAEMON), each line one message.
void open_system_log();
void system_log(std::string_view line);

// libfuse's failure messages, and fusermount3's, taken while the mount is
// not up so that the run's one line can say them; from the moment it is
// up they go to standard error as they come (with -d, the debugging too).
class startup_messages {
 public:
  // Sends libfuse's messages here from now on; one object per process.
  startup_messages();
  // The first failure seen, without libfuse's "fuse: " and the newline;
  // empty when there was none.
  static std::string first_failure();
  static void mount_is_up();
  // Runs `mount` with standard error taken too, since fusermount3 writes
  // there itself; what it wrote goes to standard error when `mount`
  // succeeds.
  template <typename Mount>
  static bool capturing(Mount mount) {
    const int saved = start_capture();
    const bool mounted = mount();
    end_capture(saved, mounted);
    return mounted;
  }

 private:
  static int start_capture();
  static void end_capture(int saved, bool mounted);
};

// Goes into the background: the process forks, and the parent ends with
// status 0 once the child calls report_up(), or with status 1 when the
// child ends first (it has said why). Returns in the child only; false,
// in the caller's process, when it could not fork.
bool go_to_background();

// Once `mount_point` answers (the mount is up and served), tells the
// parent that waits in go_to_background, if any, puts /dev/null in place
// of the standard streams there, and lets messages through. A thread of
// its own, since the answer comes from the loop that serves the mount.
// False when no thread could be started.
bool watch_until_up(std::string mount_point, std::thread& watch);
// Whether the watch saw the mount up.
bool was_up();

}  // namespace honmon::mount
