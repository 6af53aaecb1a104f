/*
 * Works out how many CPUs' worth of time the control groups leave a process, from texts handed in
 * by a kernel_texts. The process's group and the mount table are combined into a list of
 * directories for each cgroup version; each directory's quota is divided by its period, and the
 * smallest result is kept. A text that is empty or malformed yields no limit and drops out of the
 * comparison.
 */
#include "platform/cgroup_quota.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace honmon::platform {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::optional<std::int64_t> number(std::string_view text) {
  text = trimmed(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number: "100x", an empty text and a value beyond 64 bits all give
  // nothing. "-1" does parse, and is turned down in ratio.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ratio(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

// The fields of a line split at single spaces.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> parts;
  // Two spaces in a row give an empty field between them, while a space at the end adds none.
  while (!line.empty()) {
    const auto space = line.find(' ');
    parts.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return parts;
}

template <class Each>
void for_each_line(std::string_view text, Each each) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Compares whole items, so "cpu" is found in "cpuacct,cpu" but not in "cpuset,cpuacct".
bool lists(std::string_view comma_list, std::string_view item) {
  for (;;) {
    const auto comma = comma_list.find(',');
    if (comma_list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) return false;
    comma_list.remove_prefix(comma + 1);
  }
}

// Whether `root` is `group` or one of the folders above it: a string
// prefix alone is not (/system.slice/app is not above /system.slice/app.service).
bool folder_holds(std::string_view root, std::string_view group) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  // A root of "/" has become empty by now and holds every group that starts with a slash.
  return group.substr(0, root.size()) == root && (group.size() == root.size() || group[root.size()] == '/');
}

// The group's directory under the mount, then each parent up to its root.
void add_chain(std::vector<std::string>& out, std::string_view mount_point, std::string_view mount_root,
               std::string_view group) {
  if (mount_root != "/" && folder_holds(mount_root, group)) {
    // With mount root /docker/ab, the group /docker/ab/x becomes /x under the mount point.
    // folder_holds ignores slashes at the root's end, so the root can be longer than the group;
    // min keeps the removal within it.
    group.remove_prefix(std::min(group.size(), mount_root.size()));
  }
  std::string path(group);
  while (!path.empty() && path.back() == '/') path.pop_back();
  // For /a/b under /sys/fs/cgroup this adds /sys/fs/cgroup/a/b, /sys/fs/cgroup/a and
  // /sys/fs/cgroup, in that order.
  for (;;) {
    out.push_back(std::string(mount_point) + path);
    if (path.empty()) return;
    const auto slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
  }
}

std::atomic<kernel_texts*> installed_texts{nullptr};

}  // namespace

// "150000 100000" gives 1.5.
std::optional<double> cpus_of_cpu_max(std::string_view text) {
  const auto parts = fields(trimmed(text));
  if (parts.size() != 2 || parts[0] == "max") return std::nullopt;
  return ratio(number(parts[0]), number(parts[1]));
}

std::optional<double> cpus_of_cfs(std::string_view quota, std::string_view period) {
  return ratio(number(quota), number(period));
}

cgroup_directories cpu_cgroup_directories(std::string_view proc_cgroup, std::string_view mountinfo) {
  std::string_view v2_group, v1_group;
  bool has_v2 = false, has_v1 = false;
  for_each_line(proc_cgroup, [&](std::string_view line) {
    // "ID:CONTROLLERS:PATH"
    const auto first = line.find(':');
    // Only the first two colons separate; any later one belongs to the path.
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    const auto controllers = line.substr(first + 1, second - first - 1);
    const auto path = line.substr(second + 1);
    // The v2 line has the form "0::/app", and a v1 line "4:cpu,cpuacct:/app"; a process may have
    // both.
    if (line.substr(0, first) == "0" && controllers.empty()) {
      v2_group = path;
      has_v2 = true;
    } else if (lists(controllers, "cpu")) {
      v1_group = path;
      has_v1 = true;
    }
  });
  cgroup_directories found;
  for_each_line(mountinfo, [&](std::string_view line) {
    // "ID PARENT MAJ:MIN ROOT MOUNT_POINT OPTIONS... - TYPE SOURCE SUPER_OPTIONS"
    const auto parts = fields(line);
    std::size_t dash = 0;
    while (dash < parts.size() && parts[dash] != "-") ++dash;
    // The number of fields before the dash varies, so the type is found from the dash, while root
    // and mount point have fixed places that must lie before it. In "36 25 0:31 / /sys/fs/cgroup
    // rw - cgroup2 cgroup2 rw" the dash is field 6 and the type field 7.
    if (dash < 5 || dash + 1 >= parts.size()) return;
    const auto type = parts[dash + 1];
    const auto options = dash + 3 < parts.size() ? parts[dash + 3] : std::string_view{};
    if (type == "cgroup2" && has_v2) add_chain(found.v2, parts[4], parts[3], v2_group);
    if (type == "cgroup" && has_v1 && lists(options, "cpu")) add_chain(found.v1, parts[4], parts[3], v1_group);
  });
  return found;
}

// A parent's limit binds its children too: 2.0 in the group and 1.5 above it give 1.5. Without a
// limit in any directory the result is empty.
std::optional<double> cgroup_cpu_limit(kernel_texts& texts) {
  const cgroup_directories directories =
      cpu_cgroup_directories(texts.read("/proc/self/cgroup"), texts.read("/proc/self/mountinfo"));
  std::optional<double> smallest;
  const auto take = [&](std::optional<double> limit) {
    if (limit && (!smallest || *limit < *smallest)) smallest = limit;
  };
  for (const std::string& directory : directories.v2) take(cpus_of_cpu_max(texts.read(directory + "/cpu.max")));
  for (const std::string& directory : directories.v1) {
    take(cpus_of_cfs(texts.read(directory + "/cpu.cfs_quota_us"), texts.read(directory + "/cpu.cfs_period_us")));
  }
  return smallest;
}

void install_kernel_texts(kernel_texts* fake) noexcept { installed_texts.store(fake); }
kernel_texts* installed_kernel_texts() noexcept { return installed_texts.load(); }

unsigned whole_cpus(double cpus) {
  // Halves go up: 1.5 becomes 2 and 1.4 becomes 1, while 0.2 becomes 0 and is raised to 1 below.
  const double nearest = std::floor(cpus + 0.5);
  return nearest < 1 ? 1u : static_cast<unsigned>(nearest);
}

}  // namespace honmon::platform
