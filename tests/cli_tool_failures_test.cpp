// honmon, the real binary, where a run goes wrong: names that JSON must
// escape, outputs and folders that cannot be written or made, a standard
// output that takes nothing, and stored names that would lead out of DIR.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <honmon/honmon.hpp>
#include "platform/platform.hpp"
#include "support/converter_fixture.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

namespace fs = std::filesystem;

class ToolFailures : public ConverterTest {
 protected:
};

TEST_F(ToolFailures, ListJsonEscapesQuotesBackslashesDelAndControlBytes) {
  // The name comes from the index alone: no data file is needed.
  write_index({live("q\"b\\d\x7F" "c\x01")});
  const auto r = tool({"list", "--json", "x.idx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"name\": \"q\\\"b\\\\d\\u007fc\\u0001\", "), std::string::npos) << r.out;
}

TEST_F(ToolFailures, ExtractAllStopsAtTheFirstOutputThatCannotBeWritten) {
  // A failure of the output, unlike one of a data file, would come again
  // for every entry: one line, and no entry after it.
  write_data("A", text("aaa"));
  write_data("B", text("bbb"));
  write_index({live("A", 0x800, 0x803), live("B", 0x803, 0x806)});
  // A folder that holds a file stands where 000-A goes: an entry's file
  // replaces what stands under its name, but never a folder.
  fs::create_directories(dir.path() / "d" / "000-A");
  write(path_in_directory(path_in_directory("d", "000-A"), "kept"), text("kept"));
  const auto r = tool({"extract", "--all", "d", "x.idx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "can't open: " + path_in_directory("d", "000-A") + "\n");
  EXPECT_FALSE(exists("d/001-B"));
}

TEST_F(ToolFailures, ADirThatCannotBeMadeIsNamedWithTheSystemsReason) {
  write_data("A", text("aaa"));
  write_index({live("A", 0x800, 0x803)});
  write("plain", text("a file, not a folder"));
  for (const std::string& folder : {std::string("plain"), path_in_directory("plain", "sub")}) {
    const auto r = tool({"extract", "--all", folder, "x.idx"});
    EXPECT_EQ(r.status, 1) << folder;
    EXPECT_EQ(r.out, "") << folder;
    const std::string start = "honmon: " + folder + ": ";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), start.size() + 1) << "a reason: " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  EXPECT_EQ(output("plain"), text("a file, not a folder"));
}

TEST_F(ToolFailures, AStandardOutputThatTakesNothingFailsEveryCommandWithAMessage) {
  HONMON_SKIP_UNLESS_POSIX("closing a descriptor");
  // A pipe whose reader has gone ends a run as it ends cat, without a line
  // (ToolHabits.APipeThatClosesEndsTheRunAsItEndsCat).
  write_data("A", text("aaa"));
  write_index({live("A", 0x800, 0x803)});
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"list", "x.idx"}, {"list", "--json", "x.idx"}, {"check", "x.idx"}, {"extract", "x.idx", "0", "-"}}) {
    run_options options;
    options.close_stdout = true;
    const auto r = tool(args, options);
    const std::string what = args[0] + " " + args[1];
    EXPECT_EQ(r.signal, 0) << what;
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.err, "can't write: standard output\n") << what;
  }
}

TEST_F(ToolFailures, ExtractAllNeverWritesOutsideDirWhateverTheStoredNames) {
  // Names that a join would lead out of DIR, or into a folder of it. The
  // case search refuses a name with "/" (on Windows with either separator),
  // so those files are never found; on POSIX "..\\win" is a file's name.
  write_data("A", text("aaa"));
  std::vector<std::string> inputs{"A", "x.idx"};
  if (!on_windows) {
    write_data("..\\win", text("www"));
    inputs.push_back("..\\win");
  }
  write_index({live("../up", 0x800, 0x801), live("sub/in", 0x801, 0x802), live("..\\win", 0x802, 0x805),
               live("A", 0x805, 0x808)});
  const auto r = tool({"extract", "--all", "d", "x.idx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            std::string("can't open: ../up\ncan't open: sub/in\n") + (on_windows ? "can't open: ..\\win\n" : ""));
  inputs.push_back("d");
  std::sort(inputs.begin(), inputs.end());
  EXPECT_EQ(names_in(), inputs);
  for (const std::string& name : names_in("d")) {
    EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name;
  }
  ASSERT_TRUE(exists("d/003-A"));
  EXPECT_EQ(output("d/003-A"), text("aaa"));
  if (!on_windows) {
    EXPECT_EQ(output("d/002-..%5Cwin"), text("www"));
  }
}

}  // namespace
}  // namespace honmon::testing
