#pragma once
// A folder served through the fault file system (tests/fault_fs/fault_fs.cpp)
// for the tests of read failures: reads of chosen byte ranges that fail with
// EIO, slow answers, files that vanish or shrink, written as the rules of
// tests/fault_fs/rules.hpp, e.g.
//
//   HONMON_SKIP_UNLESS_FAULT_FS();
//   fault_fs disc(dir.path().string(), {"eio set/C.DAT 4096 6144"});
//   run_program(converter_path(), {disc / "set/x.idx", dir / "out"});
//   disc.set_rules({"shrink set/C.DAT 1000 after 500000"});
//
// The mount is undone when the object goes, and by the file system itself
// when the test's process ends any other way.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace honmon::testing {

class fault_fs {
 public:
  // Why this machine cannot mount it (no /dev/fuse, no fusermount3, not
  // built: Windows, or no libfuse3); empty when it can.
  static std::string unavailable();
  // The file system's program.
  static const std::string& program();

  // Serves `source` read-only at a new folder, with `rules` in force. A
  // mount that does not come is a test failure (mounted() false).
  explicit fault_fs(const std::string& source, const std::vector<std::string>& rules = {});
  ~fault_fs();
  fault_fs(const fault_fs&) = delete;
  fault_fs& operator=(const fault_fs&) = delete;

  bool mounted() const { return pid_ > 0; }
  const std::string& path() const { return mount_point_; }
  std::string operator/(const std::string& name) const { return mount_point_ + "/" + name; }
  // The rules from now on, in place of the earlier ones, in one step.
  void set_rules(const std::vector<std::string>& rules);
  // What the file system said on standard error (a rule it could not read).
  std::string messages() const;

 private:
  void undo();  // the daemon ended, the mount gone
  temp_dir work_;  // the mount point, the control file and the messages
  std::string mount_point_;
  int pid_ = -1;
};

// A read of `length` bytes at `offset` of the file at `path`, as one
// positional read: the bytes, or the errno it failed with.
struct range_read {
  std::vector<std::uint8_t> bytes;
  int error = 0;
};
range_read read_range(const std::string& path, std::uint64_t offset, std::size_t length);

}  // namespace honmon::testing

// Skips a test that needs the fault file system, saying why.
#define HONMON_SKIP_UNLESS_FAULT_FS()                                      \
  do {                                                                     \
    const std::string why = ::honmon::testing::fault_fs::unavailable();    \
    if (!why.empty()) GTEST_SKIP() << "no fault file system: " << why;     \
  } while (false)
