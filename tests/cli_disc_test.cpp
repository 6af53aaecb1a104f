// The programs on a set shaped like a disc: 255 data files, read with far
// fewer descriptors free than the set has files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/converter_fixture.hpp"
#include "support/disc_set.hpp"
#include "support/sanitizers.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

class Disc : public ConverterTest {};

// Every file under `folder`, by its path there, with its bytes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files_in(const std::string& folder) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    found.emplace_back(std::filesystem::relative(entry.path(), folder).string(), read_file(entry.path().string()));
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(Disc, EveryProgramReadsADiscWithFewerFreeDescriptorsThanDataFiles) {
  HONMON_SKIP_UNLESS_POSIX("resource limits");
  if (under_sanitizer) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
  std::filesystem::create_directory(dir.path() / "disc");
  const std::vector<std::uint8_t> converted = make_disc_set(at("disc"));
  ASSERT_FALSE(converted.empty());
  const std::string index = path_in_directory("disc", disc_index_name);
  // Each command writes into the folder it is given (made beforehand).
  struct command {
    const char* what;
    bool is_tool;
    std::vector<std::string> args;  // the folder's name is added last, or in place of "{}"
  };
  const command commands[] = {
      {"honmonconv", false, {index, "{}/HONMON"}},
      {"honmon check", true, {"check", index}},
      {"honmon list", true, {"list", index}},
      {"honmon extract", true, {"extract", index, "200", "{}/entry"}},
      {"honmon extract --all", true, {"extract", "--all", "{}/entries", index}},
  };
  // Descriptors 0 to 11: the standard three, the set's folder, an output
  // and its folder, and a few data files at a time.
  for (const command& c : commands) {
    program_result results[2];
    std::string folders[2] = {std::string("plain-") + c.what, std::string("limited-") + c.what};
    for (int limited = 0; limited < 2; ++limited) {
      std::filesystem::create_directory(at(folders[limited]));
      std::vector<std::string> args;
      for (const std::string& arg : c.args) {
        const std::size_t at_brace = arg.find("{}");
        args.push_back(at_brace == std::string::npos ? arg : arg.substr(0, at_brace) + folders[limited] + arg.substr(at_brace + 2));
      }
      run_options options;
      options.open_files_limit = limited ? 12 : 0;
      results[limited] = c.is_tool ? tool(args, options) : convert(args, options);
    }
    EXPECT_EQ(results[1].status, 0) << c.what << ": " << results[1].err;
    EXPECT_EQ(results[1].status, results[0].status) << c.what;
    EXPECT_EQ(results[1].err, results[0].err) << c.what;
    // Standard output names the folder the command wrote into.
    std::string out = results[0].out;
    for (std::size_t at_plain; (at_plain = out.find(folders[0])) != std::string::npos;) {
      out.replace(at_plain, folders[0].size(), folders[1]);
    }
    EXPECT_EQ(results[1].out, out) << c.what;
    EXPECT_TRUE(files_in(at(folders[1])) == files_in(at(folders[0]))) << c.what;
  }
  EXPECT_TRUE(read_file(at("limited-honmonconv/HONMON")) == converted);
}

}  // namespace
}  // namespace honmon::testing
