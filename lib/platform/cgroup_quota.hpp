#pragma once
// The CPU time a Linux control group lets its processes use, read from the
// texts the kernel shows (no system calls here: posix.cpp reads the files).
//   cgroup v2: cpu.max, "QUOTA PERIOD" or "max PERIOD", in each directory
//              from the process's group up to the mount's root;
//   cgroup v1: cpu.cfs_quota_us (-1 for none) and cpu.cfs_period_us, in the
//              hierarchy that carries the cpu controller.
// The smallest limit on the way up holds.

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

}  // namespace honmon::platform
