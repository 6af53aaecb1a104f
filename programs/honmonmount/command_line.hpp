#pragma once
// honmonmount's command line: the index, its own -o options (taken out of
// the arguments), the file options that FUSE's high-level layer used to
// take (taken out too: the mount serves them itself), and those of FUSE's
// that it must know of (kept in them).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#define FUSE_USE_VERSION 314
#include <fuse_opt.h>

namespace honmon::mount {

// A size in MiB or GiB as the options give it: decimal digits only, at
// most `most`; nothing for anything else (a sign, a fraction, garbage, an
// empty value, too many digits).
std::optional<std::uint64_t> whole_number(std::string_view text, std::uint64_t most);

// The options of honmonmount's own, as given (checked by validate()).
struct own_options {
  char* cache_mib = nullptr;
  char* workers = nullptr;
  char* max_gib = nullptr;
};

// What the options come to.
struct settings {
  std::size_t cache_bytes = std::size_t{8} << 20;
  unsigned workers = 0;
  std::uint64_t max_size = std::uint64_t{64} << 30;  // 0: no limit
};

// The default of -o max_gib, in the man page and the help.
inline constexpr unsigned default_max_gib = 64;

// The options of FUSE's high-level layer that apply to the mount's files.
struct file_options {
  std::optional<std::uint32_t> uid;    // -o uid=N: every node's owner (default: the mounting user)
  std::optional<std::uint32_t> gid;    // -o gid=N
  std::optional<std::uint32_t> umask;  // -o umask=M (octal): every node's mode is 0777 without these bits
  bool direct_io = false;              // -o direct_io: reads bypass the kernel's page cache
};

struct command_line {
  command_line() = default;
  command_line(const command_line&) = delete;
  command_line& operator=(const command_line&) = delete;
  ~command_line();  // frees the option values fuse_opt_parse copied

  const char* index = nullptr;
  own_options own;
  bool has_fsname = false;     // -o fsname=: the user's wins over the index path
  bool has_subtype = false;    // -o subtype=: the user's wins over the program's name
  bool has_max_threads = false;  // -o max_threads=N: the user's wins over the mount's own number
  unsigned max_read = 0;       // -o max_read=N, which the connection must be told too
  file_options files;
  // The first option whose value is wrong, as its one line says it
  // (without "\n"); empty when none is.
  std::string wrong;
};

// Takes the index and honmonmount's own options out of `args`, leaving
// FUSE's. False when fuse_opt_parse failed (it has said why).
bool parse_command_line(fuse_args& args, command_line& line);

// The settings, or the one line (without "\n") that says which option is
// wrong.
std::optional<settings> validate(const own_options& own, std::string& wrong);

// The usage line after the program name, and the help of the own options.
inline constexpr std::string_view usage =
    " INDEX MOUNTPOINT [-f] [-o cache_mib=N,workers=N,max_gib=N,OPTION,...]\n";
std::string own_help();

}  // namespace honmon::mount
