#pragma once
// Opens a data file in a directory whatever the letter case of its name on
// disk. The case variants of the name count as a binary number, one digit per
// ASCII letter (upper case 0, lower case 1, the first letter the lowest
// digit), and the earliest variant that opens wins.

#include <optional>
#include <string>
#include <string_view>

#include "location/unique_fd.hpp"

namespace honmon {

struct opened_file {
  unique_fd fd;
  std::string path;  // the candidate path that opened
};

// Opens directory + "/" + the earliest case variant of `name` that opens as a
// file for reading. Nothing when none does, and when `name` holds a "/": a
// stored name never leads out of the directory.
std::optional<opened_file> open_any_case(std::string_view directory, std::string_view name);

}  // namespace honmon
