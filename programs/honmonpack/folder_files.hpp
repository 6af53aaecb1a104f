#pragma once
// The entries a folder operand stands for: its regular files, in name
// order, each under the stored name stored_name_for_file makes of its name.

#include <string>
#include <vector>

namespace honmon::pack_tool {

struct folder_file {
  std::string stored_name;
  std::string path;  // the folder and the file's name, joined as the converter joins them
};

// Throws std::runtime_error, with the line for the user, when the folder
// cannot be listed or holds no regular file, when a stored name would be
// longer than an index holds (31 bytes), or when two files' stored names
// differ at most in ASCII letter case (one data file to the converter).
std::vector<folder_file> folder_files(const std::string& folder);

}  // namespace honmon::pack_tool
