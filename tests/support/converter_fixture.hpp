#pragma once
// A temporary folder to build index and data files in, and to run the real
// converter binary there with relative paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>
#include "platform/platform.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace honmon::testing {

class ConverterTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return dir / name; }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    write_file(at(name), bytes);
  }
  void write_index(const std::vector<index_record>& records, const std::string& name = "x.idx") const {
    write(name, assemble_index(records));
  }
  // A data file that decodes to `content`.
  void write_data(const std::string& name, const std::vector<std::uint8_t>& content) const {
    write(name, encode_data_file(content, 4096));
  }
  std::vector<std::uint8_t> output(const std::string& name = "out") const { return read_file(at(name)); }
  bool exists(const std::string& name) const { return file_exists(at(name)); }
  // The names in `folder` of the test's folder (the folder itself when
  // empty), sorted.
  std::vector<std::string> names_in(const std::string& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(folder.empty() ? dir.path() : dir.path() / folder)) {
      names.push_back(file.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The file `name` of the test's folder, or of its folder `folder`, opened
  // as a run opens its output.
  platform::opened open_for_writing(const std::string& name, const std::string& folder_name = {}) const {
    const std::string path = folder_name.empty() ? dir.path().string() : at(folder_name);
    const platform::opened_folder folder = platform::open_folder(path_in_directory(path, ""));
    return platform::open_for_writing(folder.handle, name);
  }

  program_result convert(const std::vector<std::string>& args, run_options options = {}) const {
    options.working_directory = dir.path().string();
    return run_program(converter_path(), args, options);
  }
  program_result convert(const std::string& index = "x.idx", const std::string& out = "out") const {
    return convert(std::vector<std::string>{index, out});
  }
  // honmon, the tool that lists, checks and extracts, run here unless
  // `options` names another folder.
  program_result tool(const std::vector<std::string>& args, run_options options = {}) const {
    if (options.working_directory.empty()) options.working_directory = dir.path().string();
    return run_program(tool_path(), args, options);
  }

  temp_dir dir;
};

// A live entry whose data file is `name`.
inline index_record live(const std::string& name, std::uint32_t start = 1, std::uint32_t end = 2) {
  index_record r;
  r.start = start;
  r.end = end;
  r.name = name;
  return r;
}

inline index_record not_live(const std::string& name) {
  index_record r;
  r.name = name;
  return r;
}

inline std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace honmon::testing
