// Read failures through the fault file system (tests/fault_fs), as a
// scratched disc gives them: an unreadable range of one data file, or a
// data file cut short while the run reads it. Each program says so in one
// line, "can't read: PATH", and ends with status 1, never by a signal; the
// converter's output keeps the whole blocks before the failure; the
// entries whose data files read fine still come out.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/damaged_set.hpp"
#include "support/fault_fs.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace honmon::testing {
namespace {

class ReadFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    HONMON_SKIP_UNLESS_FAULT_FS();
    set.emplace(dir / "disc");
    serve({});
    const program_result whole = run({converter_path(), "m/x.idx", "whole.out"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    whole_stdout = whole.out;
    whole_output = read_file(dir / "whole.out");
  }

  // The set served with `rules`, as dir/m.
  void serve(const std::vector<std::string>& rules) {
    disc.emplace(dir / "disc", rules);
    ASSERT_TRUE(disc->mounted());
    std::filesystem::remove(dir / "m");
    std::filesystem::create_symlink(disc->path(), dir / "m");
  }
  program_result run(const std::vector<std::string>& command) const {
    run_options here;
    here.working_directory = dir.path().string();
    return run_program(command[0], {command.begin() + 1, command.end()}, here);
  }
  // The converter's standard output up to and including the opening of `path`.
  std::string stdout_through(const std::string& path) const {
    const std::string line = "opening " + path + "\n";
    return whole_stdout.substr(0, whole_stdout.find(line) + line.size());
  }
  std::string middle() const { return std::to_string(set->middle_of_b()); }

  temp_dir dir;
  std::optional<damaged_set> set;
  std::optional<fault_fs> disc;
  std::string whole_stdout;
  std::vector<std::uint8_t> whole_output;
};

TEST_F(ReadFailures, TheConverterKeepsTheWholeBlocksBeforeAFailedReadAndSaysCantRead) {
  const std::uint64_t mid = set->middle_of_b();
  struct {
    const char* what;
    std::vector<std::string> rules;
    std::uint64_t least, most;  // the output's size, the same bytes as the whole conversion's
  } const cases[] = {
      {"B's header unreadable", {"eio B.DAT 0 64"}, set->b_starts(), set->b_starts()},
      {"2 KiB in the middle of B unreadable", {"eio B.DAT " + middle() + " " + std::to_string(mid + 2048)},
       set->b_starts(), set->b_starts() + set->b_bytes_before(mid)},
      {"B cut in the middle once its header was read", {"shrink B.DAT " + middle() + " after 1"}, set->b_starts(),
       set->b_starts() + set->b_bytes_before(mid)},
  };
  for (const auto& each : cases) {
    serve(each.rules);
    const program_result got = run({converter_path(), "m/x.idx", "out"});
    EXPECT_EQ(got.status, 1) << each.what << ", signal " << got.signal;
    EXPECT_EQ(got.err, "can't read: m/B.DAT\n") << each.what;
    EXPECT_EQ(got.out, stdout_through("m/B.DAT")) << each.what;
    const std::vector<std::uint8_t> output = read_file(dir / "out");
    EXPECT_GE(output.size(), each.least) << each.what;
    EXPECT_LE(output.size(), each.most) << each.what;
    EXPECT_TRUE(std::equal(output.begin(), output.end(), whole_output.begin())) << each.what;
  }
}

TEST_F(ReadFailures, ExtractTakesOutTheEntriesThatReadFineAndSaysCantReadOfTheOther) {
  for (const std::string& bad : {std::string("0 64"), middle() + " " + std::to_string(set->middle_of_b() + 2048)}) {
    serve({"eio B.DAT " + bad});
    std::filesystem::remove_all(dir / "entries");
    const program_result all = run({tool_path(), "extract", "--all", "entries", "m/x.idx"});
    EXPECT_EQ(all.status, 1) << bad << ", signal " << all.signal;
    EXPECT_EQ(all.err, "can't read: m/B.DAT\n") << bad;
    EXPECT_EQ(read_file(dir / "entries/000-A.DAT"), set->contents[0]) << bad;
    EXPECT_FALSE(file_exists(dir / "entries/001-B.DAT")) << bad;
    EXPECT_EQ(read_file(dir / "entries/002-C.DAT"), set->contents[2]) << bad;
    const program_result one = run({tool_path(), "extract", "m/x.idx", "1", "b.out"});
    EXPECT_EQ(one.status, 1) << bad;
    EXPECT_EQ(one.err, "can't read: m/B.DAT\n") << bad;
    EXPECT_FALSE(file_exists(dir / "b.out")) << bad;
  }
}

TEST_F(ReadFailures, CheckSaysCantReadWithAndWithoutDecoding) {
  serve({"eio B.DAT " + middle() + " " + std::to_string(set->middle_of_b() + 1)});
  for (const std::vector<std::string>& check : {std::vector<std::string>{tool_path(), "check", "m/x.idx"},
                                                std::vector<std::string>{tool_path(), "check", "--decode", "m/x.idx"}}) {
    const program_result got = run(check);
    EXPECT_EQ(got.status, 1) << check[1] << ", signal " << got.signal;
    EXPECT_EQ(got.err, "can't read: m/B.DAT\n");
    EXPECT_EQ(got.out, "");
  }
  // A listing goes on past a file that fails, and its status is 0 whatever
  // the data files (honmon-list(1)).
  const program_result listed = run({tool_path(), "list", "m/x.idx"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_NE(listed.out.find("  300000  2048-302048    m/A.DAT\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("  -              m/B.DAT (cut short)\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("  250000  -              m/C.DAT\n"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace honmon::testing
