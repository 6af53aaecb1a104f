#pragma once
// The folder of a converter test, with honmon run on the sample and
// honmonpack making sets in it.

#include <string>
#include <vector>

#include "support/converter_fixture.hpp"

namespace honmon::testing {

class ToolTest : public ConverterTest {
 protected:
  program_result on_sample(const std::vector<std::string>& args, run_options options = {}) const {
    options.working_directory = SAMPLE_DIR;
    return tool(args, options);
  }
  // Packs NAME=FILE entries with the real honmonpack, into x.idx here, in
  // blocks of 700 bytes (several for a small file).
  void pack(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"--block-size", "700", "--index", "x.idx"};
    all.insert(all.end(), args.begin(), args.end());
    run_options options;
    options.working_directory = dir.path().string();
    const auto r = run_program(packer_path(), all, options);
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

}  // namespace honmon::testing
