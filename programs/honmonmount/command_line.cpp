#include "command_line.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace honmon::mount {

namespace {

enum option_key {
  key_fsname,
  key_subtype,
  key_max_read,
  key_max_threads,
  key_uid,
  key_gid,
  key_umask,
  key_direct_io,
  key_no_effect
};

// FUSE_OPT_KEY, with the offset libfuse looks for (-1U) made wide
// explicitly.
constexpr fuse_opt keyed(const char* option, int key) { return {option, static_cast<unsigned long>(-1U), key}; }

const fuse_opt options[] = {
    {"cache_mib=%s", offsetof(command_line, own.cache_mib), 0},
    {"workers=%s", offsetof(command_line, own.workers), 0},
    {"max_gib=%s", offsetof(command_line, own.max_gib), 0},
    keyed("fsname=", key_fsname),
    keyed("subtype=", key_subtype),
    keyed("max_read=", key_max_read),
    keyed("max_threads=", key_max_threads),
    keyed("uid=", key_uid),
    keyed("gid=", key_gid),
    keyed("umask=", key_umask),
    keyed("direct_io", key_direct_io),
    // The high-level layer's options that change nothing for files that
    // never change and whose attributes and inode numbers are the mount's
    // own: taken, so that a command line or an /etc/fstab line written for
    // the earlier mount still mounts.
    keyed("kernel_cache", key_no_effect),
    keyed("auto_cache", key_no_effect),
    keyed("noauto_cache", key_no_effect),
    keyed("use_ino", key_no_effect),
    keyed("readdir_ino", key_no_effect),
    keyed("hard_remove", key_no_effect),
    keyed("noforget", key_no_effect),
    keyed("no_rofd_flush", key_no_effect),
    keyed("intr", key_no_effect),
    keyed("remember=", key_no_effect),
    keyed("intr_signal=", key_no_effect),
    keyed("entry_timeout=", key_no_effect),
    keyed("attr_timeout=", key_no_effect),
    keyed("ac_attr_timeout=", key_no_effect),
    keyed("negative_timeout=", key_no_effect),
    FUSE_OPT_END,
};

std::string_view value_of(const char* argument) { return std::strchr(argument, '=') + 1; }

// An octal number of at most 0777.
std::optional<std::uint32_t> mode_bits(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    value = value * 8 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 0777) return std::nullopt;
  return value;
}

// Notes the first wrong value: "bad option: NAME=VALUE (what it takes)".
void wrong_value(command_line& line, const char* argument, const char* takes) {
  if (line.wrong.empty()) line.wrong = std::string("bad option: ") + argument + " (" + takes + ")";
}

void take_id(command_line& line, const char* argument, std::optional<std::uint32_t>& id) {
  const auto value = whole_number(value_of(argument), std::numeric_limits<std::uint32_t>::max() - 1);
  if (!value) return wrong_value(line, argument, "a whole number");
  id = static_cast<std::uint32_t>(*value);
}

// Whether the option stays for FUSE: the ones it must see stay, the ones
// the mount serves itself go.
bool take_keyed(command_line& line, const char* argument, int key) {
  switch (key) {
    case key_fsname: line.has_fsname = true; return true;
    case key_subtype: line.has_subtype = true; return true;
    case key_max_threads: line.has_max_threads = true; return true;
    case key_max_read: {
      const auto value = whole_number(value_of(argument), std::numeric_limits<unsigned>::max());
      if (!value) wrong_value(line, "max_read", "a whole number of bytes");
      line.max_read = value ? static_cast<unsigned>(*value) : 0;
      return true;
    }
    case key_uid: take_id(line, argument, line.files.uid); return false;
    case key_gid: take_id(line, argument, line.files.gid); return false;
    case key_umask:
      line.files.umask = mode_bits(value_of(argument));
      if (!line.files.umask) wrong_value(line, argument, "an octal number of at most 777");
      return false;
    case key_direct_io: line.files.direct_io = true; return false;
    default: return false;
  }
}

// The first operand is the index; the mount point and every other option
// stay for FUSE (returning 1 keeps them).
int take(void* data, const char* argument, int key, fuse_args*) {
  auto& line = *static_cast<command_line*>(data);
  if (key == FUSE_OPT_KEY_NONOPT && line.index == nullptr) {
    line.index = argument;
    return 0;
  }
  if (key == FUSE_OPT_KEY_NONOPT || key == FUSE_OPT_KEY_OPT) return 1;
  return take_keyed(line, argument, key) ? 1 : 0;
}

// Up to this many threads may be asked for; the reader keeps them to what
// the CPUs can use.
constexpr std::uint64_t most_workers_asked = std::numeric_limits<unsigned>::max();

}  // namespace

std::optional<std::uint64_t> whole_number(std::string_view text, std::uint64_t most) {
  // Nineteen digits reach at most 9999999999999999999, below 2^64, so the loop cannot overflow.
  // Leading zeros count towards the length.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > most) return std::nullopt;
  return value;
}

// Options that were not given are still null, which free() ignores.
command_line::~command_line() {
  std::free(own.cache_mib);
  std::free(own.workers);
  std::free(own.max_gib);
}

bool parse_command_line(fuse_args& args, command_line& line) {
  return fuse_opt_parse(&args, &line, options, take) == 0;
}

std::optional<settings> validate(const own_options& own, std::string& wrong) {
  // Starts from the defaults, so an option left out keeps its value. The first bad option ends the
  // check, in the order tested here rather than the order typed.
  settings chosen;
  // A cache larger than the address space could not be held anyway.
  constexpr std::uint64_t most_mib = std::numeric_limits<std::size_t>::max() >> 21;
  if (own.cache_mib != nullptr) {
    const auto mib = whole_number(own.cache_mib, most_mib);
    if (!mib) {
      wrong = std::string("bad option: cache_mib=") + own.cache_mib + " (a whole number of MiB)";
      return std::nullopt;
    }
    // The bound on the MiB count keeps this shift within size_t; 8 becomes 8388608 bytes.
    chosen.cache_bytes = static_cast<std::size_t>(*mib) << 20;
  }
  if (own.workers != nullptr) {
    const auto workers = whole_number(own.workers, most_workers_asked);
    if (!workers) {
      wrong = std::string("bad option: workers=") + own.workers + " (a whole number, 0 for one per CPU)";
      return std::nullopt;
    }
    chosen.workers = static_cast<unsigned>(*workers);
  }
  if (own.max_gib != nullptr) {
    // The largest count that can be shifted left by 30 without losing bits: 64 becomes
    // 68719476736, and 0 stays 0, meaning no limit.
    const auto gib = whole_number(own.max_gib, std::numeric_limits<std::uint64_t>::max() >> 30);
    if (!gib) {
      wrong = std::string("bad option: max_gib=") + own.max_gib + " (a whole number of GiB, 0 for no limit)";
      return std::nullopt;
    }
    chosen.max_size = *gib << 30;
  }
  return chosen;
}

std::string own_help() {
  // Only the max_gib default comes from a constant; the 8 and 0 are typed in and have to follow
  // the defaults in settings.
  return "\nhonmonmount options:\n"
         "    -o cache_mib=N         decoded blocks kept for later reads, in MiB (default 8)\n"
         "    -o workers=N           threads that scan the set and decode ahead (default 0:\n"
         "                           one per CPU, up to 4; at most 4 per CPU and 64)\n"
         "    -o max_gib=N           refuse a set whose file would be larger, in GiB\n"
         "                           (default " +
         std::to_string(default_max_gib) + "; 0 for no limit)\n";
}

}  // namespace honmon::mount
