// The output as the real binary meets it: links that lead into the set, a
// path swapped while the run starts, standard output's own pipe, a terminal
// that must not be driven by a stored name, and failures that are known
// before the output is emptied.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/converter_fixture.hpp"
#include "support/sanitizers.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

namespace fs = std::filesystem;
using Output = ConverterTest;

TEST_F(Output, ALinkThatLeadsNowhereIntoTheSetCreatesNoShadow) {
  HONMON_SKIP_UNLESS_POSIX("symbolic links");
  // The data file lies on disk in lower case; the search tries upper case
  // first. Created through either link, the output would be found in place
  // of the data file by this run and every later one. An output that is a
  // link leading nowhere is refused as it stands, never followed; a file
  // made where a link of the set's leads is found as an input, and goes.
  struct link_case {
    const char* link;    // created as a link...
    const char* target;  // ...to this, which is not there
    const char* err;
  };
  for (const link_case c : {link_case{"out.bin", "BINDING.DAT", "can't open: out.bin\n"},
                            link_case{"BINDING.DAT", "out.bin", "refusing to overwrite an input file: out.bin\n"}}) {
    SCOPED_TRACE(c.link);
    write_data("binding.dat", text("binding"));
    write_index({live("BINDING.DAT")});
    fs::create_symlink(c.target, dir.path() / c.link);
    const auto r = convert("x.idx", "out.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(exists(c.target));  // made by the run, and removed again
    fs::remove(dir.path() / c.link);
    // The set still converts.
    const auto again = convert("x.idx", "elsewhere.bin");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "  0  BINDING.DAT\nopening ./binding.dat\n");
  }
}

TEST_F(Output, AnOutputSwappedBetweenAFileAndALinkToAnInputNeverTouchesTheInput) {
  HONMON_SKIP_UNLESS_POSIX("symbolic links and renames over an open path");
  write_data("binding.dat", text("binding"));
  write_index({live("BINDING.DAT")});
  const auto data_before = output("binding.dat");
  std::atomic<bool> stop{false};
  // Renames are atomic: the path is always either an empty file or a link to
  // the data file, and changes between any two steps of a run.
  std::thread swapper([&] {
    std::error_code ignored;
    while (!stop.load()) {
      write_file(at("empty.tmp"), {});
      fs::rename(dir.path() / "empty.tmp", dir.path() / "out", ignored);
      fs::create_symlink("binding.dat", dir.path() / "link.tmp", ignored);
      fs::rename(dir.path() / "link.tmp", dir.path() / "out", ignored);
    }
  });
  int refused = 0, converted = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int run = 0; run < most_racing_runs(200) && std::chrono::steady_clock::now() < deadline; ++run) {
    const auto r = convert();
    if (r.status == 0) {
      ++converted;
    } else {
      ++refused;
      EXPECT_EQ(r.err, "refusing to overwrite an input file: out\n");
    }
    if (output("binding.dat") != data_before) {
      ADD_FAILURE() << "the data file was written in run " << run;
      break;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(refused + converted, 0);
}

TEST_F(Output, ASetsFolderSwappedUnderTheRunsIsResolvedOnceAndKeepsNoShadow) {
  HONMON_SKIP_UNLESS_POSIX("symbolic links exchanged in one step");
  // Two copies of a set that tell themselves apart: the index's kind byte
  // and the data. `set` leads to one, `other` to the other, and the two
  // names are exchanged all the time. A run must read the index and the
  // data from one folder, and the output it creates beside the data files
  // under a data file's name in upper case must be found, and removed,
  // in that same folder.
  for (const char* copy : {"setA", "setB"}) {
    fs::create_directory(dir.path() / copy);
    index_record record = live("BINDING.DAT");
    record.kind = static_cast<std::uint8_t>(copy[3]);
    write_index({record}, std::string(copy) + "/x.idx");
    write_data(std::string(copy) + "/binding.dat", text(std::string("data of ") + copy));
  }
  fs::create_directory_symlink("setA", dir.path() / "set");
  fs::create_directory_symlink("setB", dir.path() / "other");
  if (!exchange_names(at("set"), at("other"))) GTEST_SKIP() << "needs renameat2 with RENAME_EXCHANGE (Linux)";
  struct exchanging {
    explicit exchanging(const std::string& a, const std::string& b)
        : swapper([this, a, b] {
            while (!stop.load()) (void)exchange_names(a, b);
          }) {}
    ~exchanging() {
      stop = true;
      swapper.join();
    }
    std::atomic<bool> stop{false};
    std::thread swapper;
  } swaps(at("set"), at("other"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int runs = 0;
  for (; runs < most_racing_runs(300) && std::chrono::steady_clock::now() < deadline; ++runs) {
    const auto beside = convert("set/x.idx", "set/BINDING.DAT");
    EXPECT_EQ(beside.status, 1) << "run " << runs;
    EXPECT_EQ(beside.err, "refusing to overwrite an input file: set/BINDING.DAT\n") << "run " << runs;
    if (exists("setA/BINDING.DAT") || exists("setB/BINDING.DAT")) {
      ADD_FAILURE() << "a shadow was left in a set in run " << runs;
      break;
    }
    const auto elsewhere = convert("set/x.idx", "out");
    const auto out = output();
    const std::string data = out.size() > 2048 ? std::string(out.begin() + 2048, out.end()) : std::string();
    if (elsewhere.status != 0 || data != std::string("data of set") + static_cast<char>(out[16])) {
      ADD_FAILURE() << "the index of one copy and the data of the other in run " << runs << ": " << data
                    << elsewhere.err;
      break;
    }
  }
  EXPECT_GT(runs, 0);
}

TEST_F(Output, StandardOutputsOwnPipeIsRefused) {
  HONMON_SKIP_UNLESS_POSIX("/dev/stdout");
  // The harness reads standard output through a pipe.
  write_data("A", text("abc"));
  write_index({live("A")});
  const auto r = convert("x.idx", "/dev/stdout");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "refusing to overwrite standard output's file: /dev/stdout\n");
}

TEST_F(Output, FailuresKnownBeforeTheOutputIsEmptiedLeaveItAsItWas) {
  write_data("A", text("abc"));
  const auto whole = assemble_index({live("A"), not_live("B")});
  auto cut = whole;
  cut.resize(cut.size() - 10);
  struct early_failure {
    const char* what;
    std::vector<std::uint8_t> index;
    bool close_stdout;
    const char* out;
    const char* err;
  };
  const early_failure cases[] = {
      {"an index cut inside its records", cut, false, "  0  A\n", "can't read: x.idx\n"},
      {"a closed standard output", whole, true, "", "can't write: standard output\n"},
  };
  for (const early_failure& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.close_stdout && on_windows) continue;  // POSIX only: closing standard output
    write("x.idx", c.index);
    write("out", text("an earlier run's output"));
    run_options options;
    options.close_stdout = c.close_stdout;
    const auto r = convert({"x.idx", "out"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(output(), text("an earlier run's output"));
  }
}

TEST_F(Output, ControlBytesInNamesAreShownEscapedOnATerminalOnly) {
  HONMON_SKIP_UNLESS_POSIX("pseudo-terminals");
  // A title, a cleared screen, an erased line and a false line of its own.
  const std::string hostile = "T\x1b]0;x\x07\x1b[2J\r\x7f\nopening /x";
  const std::string escaped = "T\\033]0;x\\007\\033[2J\\015\\177\\012opening /x";
  write_data("A", text("abc"));
  write_index({live("A"), live(hostile)});
  run_options on_terminal;
  on_terminal.terminal = true;
  const auto shown = convert({"x.idx", "out"}, on_terminal);
  EXPECT_EQ(shown.status, 1);
  // Standard output and standard error share the terminal.
  EXPECT_EQ(shown.out, "  0  A\n  1  " + escaped + "\nopening ./A\ncan't open: " + escaped + "\n");
  // Into pipes the bytes stay exact, for scripts.
  const auto piped = convert();
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, "  0  A\n  1  " + hostile + "\nopening ./A\n");
  EXPECT_EQ(piped.err, "can't open: " + hostile + "\n");
}

}  // namespace
}  // namespace honmon::testing
