/*
 * Sorts the command line into what this program uses and what FUSE gets, then checks the values.
 * Parsing comes first and only stores the program's own options as text; validate() later turns
 * that text into numbers or one error line. Until then, a malformed value has been accepted
 * without complaint. The number parser serves both stages, since max_read is converted during
 * parsing.
 */
#include "command_line.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace honmon::mount {

namespace {

enum option_key { key_fsname, key_max_read };

// The offsets count from the start of command_line, so the data pointer given to fuse_opt_parse
// must be one. Values are taken with %s so that whole_number can judge the complete text.
const fuse_opt options[] = {
    {"cache_mib=%s", offsetof(command_line, own.cache_mib), 0},
    {"workers=%s", offsetof(command_line, own.workers), 0},
    {"max_gib=%s", offsetof(command_line, own.max_gib), 0},
    // FUSE_OPT_KEY, with the offset libfuse looks for (-1U) made wide
    // explicitly.
    {"fsname=", static_cast<unsigned long>(-1U), key_fsname},
    {"max_read=", static_cast<unsigned long>(-1U), key_max_read},
    FUSE_OPT_END,
};

// The first operand is the index; the mount point and every other option
// stay for FUSE (returning 1 keeps them).
int take(void* data, const char* argument, int key, fuse_args*) {
  auto& line = *static_cast<command_line*>(data);
  if (key == FUSE_OPT_KEY_NONOPT && line.index == nullptr) {
    // Only the pointer is kept, so the argument's text must outlive the command_line. With index
    // set, the next operand falls through to FUSE as the mount point.
    line.index = argument;
    return 0;
  }
  if (key == key_fsname) line.has_fsname = true;
  if (key == key_max_read) {
    // The argument is the whole "max_read=N", so the equals sign is there to be found. If the
    // option is repeated, the last one decides both fields.
    const auto value = whole_number(std::strchr(argument, '=') + 1, std::numeric_limits<unsigned>::max());
    line.bad_max_read = !value;
    line.max_read = value ? static_cast<unsigned>(*value) : 0;
  }
  return 1;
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
