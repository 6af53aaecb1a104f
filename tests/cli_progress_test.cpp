// Progress on a terminal: honmonconv, honmon extract, honmon check
// --decode and honmon salvage, run on a pseudo-terminal over a slow file system, draw their
// progress line and erase it before every other line, so that the screen
// ends as it would without one; off a terminal they print exactly what
// they always printed. progress_test.cpp tests the line itself.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string_view>

#include "support/fault_fs.hpp"
#include "support/system.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace honmon::testing {
namespace {

// Whether `bytes` draw a progress count: a carriage return, then digits
// (and a decimal point), then " B" or " KiB". (Written out rather than as a
// std::regex, which g++ 12 warns about under the sanitizers.)
bool draws_a_count(const std::string& bytes) {
  for (std::size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 1)) {
    std::size_t end = at + 1;
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '.')) ++end;
    if (end == at + 1) continue;
    const std::string_view rest = std::string_view(bytes).substr(end);
    if (rest.starts_with(" B") || rest.starts_with(" KiB")) return true;
  }
  return false;
}

// What a terminal shows after `bytes`: a carriage return goes back to the
// line's start and the bytes after it overwrite it; lines end in spaces
// never shown.
std::string screen_after(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column >= line.size()) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  std::string shown;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::size_t end = lines[k].find_last_not_of(' ');
    const std::string text = end == std::string::npos ? "" : lines[k].substr(0, end + 1);
    if (k + 1 < lines.size() || !text.empty()) shown += text + (k + 1 < lines.size() ? "\n" : "");
  }
  return shown;
}

TEST(Progress, OnATerminalTheLineIsDrawnAndErasedBeforeEveryOtherLine) {
  HONMON_SKIP_UNLESS_POSIX("pseudo-terminals");
  HONMON_SKIP_UNLESS_FAULT_FS();
  temp_dir dir;
  std::filesystem::copy(SAMPLE_DIR, dir / "sample");
  // Each open and read of one data file takes 600 ms, so that every run,
  // and a check's decoding after its opening, lasts past the half second
  // before the first line is drawn.
  fault_fs slow(dir / "sample", {"slow Stars.dat 600"});
  ASSERT_TRUE(slow.mounted());
  std::filesystem::create_symlink(slow.path(), dir / "m");
  const std::vector<std::vector<std::string>> runs = {
      {converter_path(), "m/dict.idx", "out"},
      {tool_path(), "check", "--decode", "m/dict.idx"},
      {tool_path(), "extract", "m/dict.idx", "1", "entry"},
      {tool_path(), "extract", "--all", "entries", "m/dict.idx"},
      {tool_path(), "salvage", "m/dict.idx", "salvaged"},
  };
  for (const auto& run : runs) {
    const std::vector<std::string> args(run.begin() + 1, run.end());
    run_options plain;
    plain.working_directory = dir.path().string();
    const program_result off_terminal = run_program(run[0], args, plain);
    EXPECT_EQ(off_terminal.status, 0) << args[0] << ": " << off_terminal.err;
    EXPECT_EQ(off_terminal.err, "") << args[0];
    std::filesystem::remove_all(dir / "entries");
    run_options on_terminal = plain;
    on_terminal.terminal = true;
    const program_result shown = run_program(run[0], args, on_terminal);
    EXPECT_EQ(shown.status, 0) << args[0];
    EXPECT_TRUE(draws_a_count(shown.out)) << args[0] << " drew no progress: " << shown.out;
    EXPECT_EQ(screen_after(shown.out), off_terminal.out) << args[0];
    EXPECT_EQ(shown.out.back() == '\r' || shown.out.back() == '\n', true) << "the cursor ends at a line's start";
  }
}

}  // namespace
}  // namespace honmon::testing
