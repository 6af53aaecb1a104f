#pragma once

#include <string>
#include <string_view>

namespace honmon {

// The directory part of the index path, exactly as the data files are sought
// in it: "." or "/" for the fixed cases, otherwise a leading part of the
// path's first 256 characters.
std::string dir_of_path(std::string_view path);

}  // namespace honmon
