#pragma once
// The faults the fault file system plays, as rules of one line each:
//
//   eio PATH START END     reads of PATH that touch bytes START..END-1 fail
//                          with EIO (END "-": to the end of the file)
//   slow PATH MS           each open and read of PATH waits MS milliseconds
//   vanish PATH            PATH is not there (looking it up, opening it and
//                          listing its folder); what has it open still reads
//   shrink PATH SIZE       PATH is SIZE bytes long, if it was longer: its
//                          size says so and reads end there
//
// Any rule may end in "after BYTES": it holds only once BYTES bytes of PATH
// have been read through the file system since it was mounted, which makes
// "the file shrinks halfway through the run" happen at the same byte every
// time. PATH is relative to the served folder ("set/C.DAT"), "*" every file.
// Empty lines and lines that start with "#" say nothing.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace honmon::fault_fs {

inline constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

enum class fault { eio, slow, vanish, shrink };

struct rule {
  fault what = fault::eio;
  std::string path;
  std::uint64_t start = 0;        // eio
  std::uint64_t end = no_limit;   // eio
  std::uint64_t size = no_limit;  // shrink
  unsigned milliseconds = 0;      // slow
  std::uint64_t after = 0;        // bytes of the file read before it holds
};

// One rule, or nothing with `error` saying what is wrong with the line.
std::optional<rule> parse_rule(std::string_view line, std::string& error);

// What the rules that hold now make of one file.
struct file_view {
  bool vanished = false;
  std::uint64_t size_limit = no_limit;
  unsigned delay_milliseconds = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bad_ranges;  // [start, end)

  bool read_fails(std::uint64_t offset, std::uint64_t length) const;
};

// `path` without its leading "/" ("" for the root).
std::string relative(std::string_view path);

file_view view_of(const std::vector<rule>& rules, const std::string& path, std::uint64_t bytes_read);

}  // namespace honmon::fault_fs
