#pragma once
// Paths as the system reads them: where the directory part of a path ends,
// and how a name is joined to a directory. The one splitter of the library:
// the index path's directory (dir_of_path), the output's directory (the
// input guard) and the joins of names to directories (path_in_directory, in
// the public header) all follow it.
//
// On Windows a path may start with a root that no separator after it can
// cut: a drive ("C:", "C:\"), a root-relative "\", a share
// ("\\server\share\") or a device or verbatim prefix ("\\.\C:\",
// "\\?\C:\"). Under "\\?\" only "\" separates. Two-byte characters of the
// ANSI code page are stepped over whole.

#include <cstddef>
#include <string>
#include <string_view>

namespace honmon {

struct path_split {
  std::string_view directory;  // empty when the path names no directory
  std::string_view name;       // what follows the directory's last separator
};

// The path cut at its last separator; the root, when the cut falls in it or
// there is none, stays whole ("C:\x" gives "C:\" and "x"). On POSIX only "/"
// separates, and a cut at the first byte gives "/".
path_split split_path(std::string_view path);

// Whether two folder paths name one folder by their spelling alone: the
// same once repeated separators, "." components and a separator at the
// end are left out ("./set", "set//", "set/." and "set"). ".." is kept: after
// a link it leads elsewhere than the spelling suggests.
bool lexically_same_folder(std::string_view a, std::string_view b);

// The parts the public joins (path_joins.cpp) are made of: a cut at the
// last `separator` alone; whether a directory ends in its root or a
// separator; the bytes of a path's root, which no cut may shorten.
path_split split_posix_path(std::string_view path, char separator);
bool ends_in_root_or_separator(std::string_view directory);
std::size_t root_size(std::string_view path);

}  // namespace honmon
