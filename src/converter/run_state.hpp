#pragma once
// What the index stage hands to the output stage.

#include <optional>
#include <string>
#include <vector>

#include "converter/output_file.hpp"
#include "formats/index_file.hpp"

namespace honmon {

struct command_line {
  std::string index_path;
  std::string output_path;
};

struct run_state {
  std::string index_path;
  std::string output_path;
  std::optional<output_file> output;  // created, still empty
  std::vector<index_entry> entries;   // in index order
  unsigned live_count = 0;
};

}  // namespace honmon
