#pragma once
// The CPU time a Linux control group lets its processes use, read from the
// texts the kernel shows (no system calls here: posix.cpp reads the files).
//   cgroup v2: cpu.max, "QUOTA PERIOD" or "max PERIOD", in each directory
//              from the process's group up to the mount's root;
//   cgroup v1: cpu.cfs_quota_us (-1 for none) and cpu.cfs_period_us, in the
//              hierarchy that carries the cpu controller.
// The smallest limit on the way up holds. Nothing here throws but
// std::bad_alloc; cpu_count() catches whatever reading the texts throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace honmon::platform {

// CPUs' worth of time from a cpu.max text; nothing for "max" or a text
// that does not parse.
std::optional<double> cpus_of_cpu_max(std::string_view text);
// The same from cfs_quota_us and cfs_period_us; nothing for -1.
std::optional<double> cpus_of_cfs(std::string_view quota, std::string_view period);

// The directories to read, innermost first, from /proc/self/cgroup and
// /proc/self/mountinfo.
struct cgroup_directories {
  std::vector<std::string> v2;  // holding cpu.max
  std::vector<std::string> v1;  // holding cpu.cfs_quota_us and cpu.cfs_period_us
};
cgroup_directories cpu_cgroup_directories(std::string_view proc_cgroup, std::string_view mountinfo);

// Whole CPUs for a limit: the nearest, but at least one.
unsigned whole_cpus(double cpus);

// Where the kernel's texts come from: its files, or for the tests a fake
// (a seam, as file_faults.hpp is for the file calls).
class kernel_texts {
 public:
  // The whole text of the file at `path`; "" when it cannot be read.
  virtual std::string read(const std::string& path) = 0;

 protected:
  ~kernel_texts() = default;
};

// The smallest CPU quota of the control groups this process is in, from
// /proc/self/cgroup, /proc/self/mountinfo and the groups' files.
std::optional<double> cgroup_cpu_limit(kernel_texts& texts);

// Installs `fake` (nullptr: the kernel's files) for later calls of
// cpu_count(); install it before the threads that count start.
void install_kernel_texts(kernel_texts* fake) noexcept;
kernel_texts* installed_kernel_texts() noexcept;

}  // namespace honmon::platform
