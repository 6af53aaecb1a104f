#pragma once
// Creating the output truncates it: it must not be one of the run's inputs.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "formats/index_file.hpp"

namespace honmon {

// True when `output_path` names an existing file that is the index file
// (`index_info`) or the data file of one of the live entries, through any
// spelling or link.
bool output_is_an_input(const std::string& output_path, const struct stat& index_info,
                        const std::string& index_path, const std::vector<index_entry>& entries);

}  // namespace honmon
