// The encoder's command line, run as a user runs it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <honmon/honmon.hpp>

#include "content/dictionary_text.hpp"
#include "format/index_file.hpp"
#include "support/converter_fixture.hpp"
#include "support/sanitizers.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

class Pack : public ConverterTest {
 protected:
  program_result pack(const std::vector<std::string>& args) const {
    run_options options;
    options.working_directory = dir.path().string();
    return run_program(packer_path(), args, options);
  }
  index_entry entry(std::size_t i) const {
    const auto index = output("x.idx");
    return read_index_entry(std::span<const std::uint8_t, 48>(&index[128 + 48 * i], 48));
  }
};

TEST_F(Pack, HelpAndUsageErrors) {
  const auto help = pack({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: honmonpack", 0), 0u);

  write("a.txt", text("some text"));
  write("other.txt", text("other text"));
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"A=a.txt"},
      {"--index", "x.idx"},
      {"--index", "x.idx", "--block-size", "3", "A=a.txt"},
      {"--index", "x.idx", "--block-size", "lots", "A=a.txt"},
      {"--index", "x.idx", "--attributes", "12", "A=a.txt"},
      {"--index", "x.idx", "--kind", "256", "A=a.txt"},
      {"--index", "x.idx", "--bogus", "A=a.txt"},
      {"--index", "x.idx", "noequals"},
      {"--index", "x.idx", "A/B=a.txt"},
      {"--index", "x.idx", std::string(32, 'N') + "=a.txt"},
      {"--index", "x.idx", "A=a.txt", "--kind", "3"},
      {"--index", "x.idx", "DATA=a.txt", "data=other.txt"},
      {"--index", "x.idx", "--file-name", "other", "A=a.txt"},
      // Over the index itself, or found by the search in its place.
      {"--index", "x.idx", "x.idx=a.txt"},
      {"--index", "x.idx", "X.Idx=a.txt"},
      {"--index", "x.idx", "--file-name", "x.idx", "X.IDX=a.txt"},
  };
  for (const auto& args : bad) {
    const auto r = pack(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err.rfind("honmonpack: ", 0), 0u) << r.err;
    EXPECT_FALSE(exists("x.idx"));
  }
}

TEST_F(Pack, RefusesNamesThatAConverterOnSomeSystemCannotReadBack) {
  // A separator or a drive would write outside the set (on Windows), a
  // device name would send the data to the device, and a trailing dot or
  // space would store a name that Windows opens as another file.
  std::filesystem::create_directory(dir.path() / "w");
  write("a.txt", text("some text"));
  const std::string refused[] = {"..\\evil.dat", "a\\b", "C:x", "a:b", "NUL", "nul.txt", "Aux .dat", "COM1",
                                 "lpt9.x", "COM\xB9", "LPT\xC2\xB2.DAT", "A.DAT.", "A.DAT ", "../evil.dat"};
  for (const std::string& name : refused) {
    const auto r = pack({"--index", "w/x.idx", name + "=a.txt"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.err.rfind("honmonpack: a name must not hold", 0), 0u) << name << ": " << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "w"));
  EXPECT_FALSE(exists("evil.dat"));
  // Names that only look alike are fine.
  for (const char* name : {"CONSOLE.DAT", "COM10", "LPTX.DAT", "NULL", ".HIDDEN", "A.B.C"}) {
    EXPECT_EQ(pack({"--index", "w/x.idx", std::string(name) + "=a.txt"}).status, 0) << name;
  }
}

TEST_F(Pack, RuntimeErrorsSayWhatAndWhere) {
  write("one.txt", text("x"));
  const auto missing = pack({"--index", "x.idx", "A=missing.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "honmonpack: missing.txt: No such file or directory\n");
  const auto single = pack({"--index", "x.idx", "A=one.txt"});
  EXPECT_EQ(single.status, 1);
  EXPECT_EQ(single.err, "honmonpack: one.txt: a single byte cannot be stored in a data file\n");
  EXPECT_FALSE(exists("x.idx"));
  // A folder that cannot be made is named with the system's reason, not
  // the first file that then could not be written into it.
  write("blocker", text("a file, not a folder"));
  write("two.txt", text("xy"));
  const auto folder = pack({"--index", "blocker/s/x.idx", "A=two.txt"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err.rfind("honmonpack: blocker/s: ", 0), 0u) << folder.err;
}

TEST_F(Pack, BehavesLikeAFinishedCommandLineTool) {
  write("a.txt", text("some text"));
  std::filesystem::create_directory(dir.path() / "folder");
  // 65535 blocks of 4 bytes hold 262140 bytes at most.
  write("big.txt", std::vector<std::uint8_t>(300000, 'x'));
  struct case_ {
    std::vector<std::string> args;
    int status;
    std::string err;  // exactly, or its start when it ends in "..."
  };
  const case_ cases[] = {
      {{"-h"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"--index=x.idx", "--block-size=512", "A=a.txt"}, 0, ""},
      {{"--index", "x.idx", "--index", "y.idx", "A=a.txt"}, 2, "honmonpack: --index given twice\n..."},
      {{"--index", "x.idx", "-i", "A=a.txt"}, 2, "honmonpack: unknown option: -i\nTry 'honmonpack --help'.\n"},
      {{"--index", "x.idx", "--bogus=1", "A=a.txt"}, 2, "honmonpack: unknown option: --bogus\nTry 'honmonpack --help'.\n"},
      {{"--index=x.idx", "--kind=7", "--start=9", "--end=20", "--attributes=01020304", "A=a.txt"}, 0, ""},
      {{"--index", "x.idx", "A=folder"}, 1, "honmonpack: folder: Is a directory\n"},
      {{"--index", "x.idx", "A=gone.txt"}, 1, "honmonpack: gone.txt: No such file or directory\n"},
      {{"--index", "x.idx", "--block-size", "4", "A=big.txt"}, 1,
       "honmonpack: big.txt: more than 65535 blocks of 4 bytes; give --block-size 5 or more\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir.path() / "x.idx");
    const auto r = pack(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    if (c.err.size() > 3 && c.err.ends_with("...")) {
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << what << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << what;
    }
    EXPECT_EQ(exists("x.idx"), c.status == 0 && c.args[0] != "-h" && c.args[0] != "--version") << what;
  }
  EXPECT_EQ(pack({"-h"}).out, pack({"--help"}).out);
  EXPECT_EQ(pack({"--version"}).out, std::string("honmonpack ") + version() + "\n");
}

TEST_F(Pack, NeverOverwritesItsInputs) {
  write("a.txt", text("precious words"));
  for (const auto& args : {std::vector<std::string>{"--index", "a.txt", "B=a.txt"},
                           std::vector<std::string>{"--index", "x.idx", "a.txt=a.txt"}}) {
    const auto r = pack(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would overwrite the input a.txt"), std::string::npos) << r.err;
    EXPECT_EQ(output("a.txt"), text("precious words"));
  }
}

TEST_F(Pack, AnOutputSwappedForALinkToAnInputWhilePackingNeverTouchesTheInput) {
  HONMON_SKIP_UNLESS_POSIX("symbolic links renamed over an open path");
  // s/A.DAT is, by turns, a file of its own and a link to the input, and
  // changes between any two steps of a run (renames are atomic).
  std::filesystem::create_directory(dir.path() / "s");
  const auto words = dictionary_text(3, 2'000'000);
  write("in.txt", words);
  struct swapping {
    explicit swapping(const std::filesystem::path& folder)
        : swapper([this, folder] {
            std::error_code ignored;
            while (!stop.load()) {
              write_file((folder / "plain.tmp").string(), {});
              std::filesystem::rename(folder / "plain.tmp", folder / "A.DAT", ignored);
              std::filesystem::create_symlink("../in.txt", folder / "link.tmp", ignored);
              std::filesystem::rename(folder / "link.tmp", folder / "A.DAT", ignored);
            }
          }) {}
    ~swapping() {
      stop = true;
      swapper.join();
    }
    std::atomic<bool> stop{false};
    std::thread swapper;
  } swaps(dir.path() / "s");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int runs = 0;
  for (; runs < most_racing_runs(30) && std::chrono::steady_clock::now() < deadline; ++runs) {
    const auto r = pack({"--index", "s/i.idx", "A.DAT=in.txt"});
    // The name is cleared and created anew; a link planted again in
    // between makes the creation fail, never leads it.
    if (r.status != 0) {
      EXPECT_TRUE(r.err == "honmonpack: s/A.DAT: would overwrite the input in.txt\n" ||
                  r.err == "honmonpack: s/A.DAT: File exists\n")
          << runs << ": " << r.err;
    }
    if (output("in.txt") != words) {
      ADD_FAILURE() << "the input was written in run " << runs;
      break;
    }
  }
  EXPECT_GT(runs, 0);
}

TEST_F(Pack, AnOutputIsJudgedByTheFileItOpenedAndWrittenThroughIt) {
  // A seam between the steps of a run: the output is opened, then its name
  // is swapped for a link to the input; the write still goes to the file
  // that was opened and judged. And an output that is the input when it is
  // opened is refused, leaving no file the run made.
  write("in.txt", text("precious words"));
  std::filesystem::create_directory(dir.path() / "s");
  {
    set_files files;
    const std::size_t input = files.read_input(at("in.txt"));
    const std::size_t data_file = files.open_output(at("s"), "A.DAT");
    if (!on_windows) {
      std::filesystem::create_symlink(at("in.txt"), dir.path() / "s" / "link");
      std::filesystem::rename(dir.path() / "s" / "link", dir.path() / "s" / "A.DAT");
    }
    files.write_output(data_file, files.input_bytes(input));
    EXPECT_EQ(output("in.txt"), text("precious words"));
  }
  if (on_windows) return;  // (no symbolic links)
  set_files files;
  (void)files.read_input(at("in.txt"));
  (void)files.open_output(at("s"), "NEW.DAT");
  EXPECT_THROW((void)files.open_output(at("s"), "A.DAT"), std::runtime_error);
  EXPECT_FALSE(exists("s/NEW.DAT"));
  EXPECT_EQ(output("in.txt"), text("precious words"));
}

TEST_F(Pack, TwoSpellingsOfOneInputAreOneFile) {
  write("a.txt", text("some text"));
  write("b.txt", text("other text"));
  const auto same = pack({"--index", "x.idx", "A=a.txt", "a=./a.txt"});
  EXPECT_EQ(same.status, 0) << same.err;
  const auto different = pack({"--index", "x.idx", "A=a.txt", "a=b.txt"});
  EXPECT_EQ(different.status, 2);
  EXPECT_EQ(different.err.rfind("honmonpack: two entries name the data file a with different contents\n", 0), 0u)
      << different.err;
}

TEST_F(Pack, EntryValuesDefaultToWhereTheDataLands) {
  write("a.txt", text("0123456789"));
  write("b.txt", text("abcdef"));
  const auto r = pack({"--index", "x.idx", "A=a.txt", "--start", "0", "DEAD=b.txt", "--kind", "0x71",
                       "--attributes", "C1C2C3C4", "--file-name", "b", "B=b.txt",
                       "--start", "5", "--end", "9", "C=a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(entry(0).start, 2048u);
  EXPECT_EQ(entry(0).end, 2058u);
  EXPECT_FALSE(entry(1).is_live());
  EXPECT_EQ(entry(2).kind, 0x71);
  EXPECT_EQ(entry(2).start, 2058u);
  EXPECT_EQ(entry(2).end, 2064u);
  EXPECT_EQ(entry(2).attributes, (std::array<std::uint8_t, 4>{0xC1, 0xC2, 0xC3, 0xC4}));
  EXPECT_EQ(entry(2).name, "B");
  EXPECT_EQ(entry(3).start, 5u);
  EXPECT_EQ(entry(3).end, 9u);
  EXPECT_TRUE(exists("b"));

  const auto converted = convert();
  ASSERT_EQ(converted.status, 0) << converted.err;
  const auto out = output();
  EXPECT_EQ(std::string(out.begin() + 2048, out.end()), "0123456789abcdef0123456789");
}

}  // namespace
}  // namespace honmon::testing

namespace honmon::testing {
namespace {

class PackLarge : public ConverterTest {
 protected:
  program_result pack(const std::vector<std::string>& args, run_options options = {}) const {
    options.working_directory = dir.path().string();
    return run_program(packer_path(), args, options);
  }
};

// The input is read and encoded a batch of blocks at a time: the memory a
// run holds does not grow with its input, and stays under 128 MiB (a whole
// 48 MiB input in memory, with its encoding beside it, would not).
TEST_F(PackLarge, MemoryStaysBoundedWhateverTheInputsSize) {
  HONMON_SKIP_UNLESS_POSIX("the peak resident memory of a process, from wait4");
  if (under_sanitizer) GTEST_SKIP() << "the sanitizers' runtimes hold memory of their own";
  const auto large = dictionary_text(41, std::size_t{48} << 20);
  write("large.txt", large);
  write("small.txt", std::vector<std::uint8_t>(large.begin(), large.begin() + (std::size_t{4} << 20)));
  const auto small_run = pack({"--index", "small/x.idx", "S=small.txt"});
  ASSERT_EQ(small_run.status, 0) << small_run.err;
  const auto large_run = pack({"--index", "large/x.idx", "L=large.txt"});
  ASSERT_EQ(large_run.status, 0) << large_run.err;
  EXPECT_LT(large_run.peak_resident_kib, 128 * 1024);
  EXPECT_LT(large_run.peak_resident_kib - small_run.peak_resident_kib, 16 * 1024)
      << large_run.peak_resident_kib << " KiB for 48 MiB, " << small_run.peak_resident_kib << " KiB for 4 MiB";
  // And what it wrote converts back to the input.
  EXPECT_EQ(convert("large/x.idx", "out").status, 0);
  const auto converted = output("out");
  EXPECT_TRUE(std::equal(converted.begin() + 2048, converted.end(), large.begin(), large.end()));
}

TEST_F(PackLarge, AProgressLineOnATerminalOnly) {
  HONMON_SKIP_UNLESS_POSIX("pseudo-terminals");
  write("a.txt", dictionary_text(42, std::size_t{9} << 20));
  write("b.txt", text("a few words"));
  const auto quiet = pack({"--index", "q/x.idx", "A=a.txt", "B=b.txt"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  run_options terminal;
  terminal.terminal = true;
  const auto shown = pack({"--index", "t/x.idx", "A=a.txt", "B=b.txt"}, terminal);
  EXPECT_EQ(shown.status, 0);
  // Three batches of A, then B, each over the line before; then spaces over
  // the last, and the cursor back at the start of the line.
  const std::string first = "\rhonmonpack: packing A, 4.0 of 9.0 MiB (44%)";
  EXPECT_EQ(shown.out.rfind(first, 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("\rhonmonpack: packing A, 9.0 of 9.0 MiB (99%)"), std::string::npos) << shown.out;
  const std::string last = "\rhonmonpack: packing B, 9.0 of 9.0 MiB (100%)";
  const std::size_t at = shown.out.find(last);
  ASSERT_NE(at, std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.substr(at + last.size()), "\r" + std::string(last.size() - 1, ' ') + "\r");
  EXPECT_EQ(output("q/A"), output("t/A"));
}

}  // namespace
}  // namespace honmon::testing
