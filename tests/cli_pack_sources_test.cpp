// honmonpack's inputs beyond one regular file: a folder of files, pipes and
// devices of any length, files whose size says 0, and names that only some
// systems can open.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/dictionary_text.hpp"
#include "format/index_file.hpp"
#include "support/converter_fixture.hpp"
#include "support/sanitizers.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

namespace fs = std::filesystem;

// Runs the packer binary on folders, pipes, devices and files whose size says 0, and compares
// status and messages exactly. For sets that should succeed, the stored names are read straight
// from the index, and the content is read back by running the converter on the new set, so both
// programs must agree on the format. Each run works inside the test's own directory, which keeps
// the paths in messages short and predictable. A refused or failed run must also leave no index
// behind.
class PackSources : public ConverterTest {
 protected:
  program_result pack(const std::vector<std::string>& args, run_options options = {}) const {
    options.working_directory = dir.path().string();
    return run_program(packer_path(), args, options);
  }
  // honmonpack reading standard output of `feed`, a shell command run here.
  program_result pack_from_pipe(const std::string& feed, const std::string& args) const {
    run_options options;
    options.working_directory = dir.path().string();
    // The shell reports the status of the pipeline's last command, so the result's status is the
    // packer's, not the feed's. The packer's path is quoted because the shell would split it at a
    // space.
    return run_program("/bin/sh", {"-c", feed + " | exec '" + packer_path() + "' " + args}, options);
  }
  std::vector<std::string> stored_names(const std::string& index = "x.idx") const {
    const auto bytes = output(index);
    std::vector<std::string> names;
    // The count is a single byte, and the 48-byte records start at 128, so the third entry is read
    // at 128 + 48 * 2 = 224. Nothing checks the index's length here: call this only after a pack
    // that succeeded.
    for (std::size_t i = 0; i < bytes[index_count_offset]; ++i) {
      names.push_back(read_index_entry(std::span<const std::uint8_t, 48>(&bytes[128 + 48 * i], 48)).name);
    }
    return names;
  }
  std::string converted(const std::string& index = "x.idx") const {
    const auto r = convert(index, "converted.out");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto out = output("converted.out");
    // The first 2048 bytes are the directory page, and the entries' content follows it back to
    // back. A shorter output, as a failed conversion may leave, gives an empty string instead of a
    // range that starts past the end.
    return out.size() < 2048 ? std::string() : std::string(out.begin() + 2048, out.end());
  }
};

TEST_F(PackSources, AFolderPacksItsRegularFilesInNameOrderUnderOneNameRule) {
  fs::create_directory(dir.path() / "in");
  struct file_case {
    std::string file, stored;
  };
  std::vector<file_case> files{{"b.txt", "b.txt"}, {"a.txt", "a.txt"}};
  if (!on_windows) {
    // A device name, a trailing dot, and bytes that Windows or a stored
    // name cannot hold: each made "_", or "_" after the device's name.
    files.push_back({"CON.txt", "CON_.txt"});
    files.push_back({"trail.", "trail_"});
    // One "_" stands for each byte replaced: the "*" gives one, and the run of five before ".txt"
    // gives five.
    files.push_back({"we*ird?\"<>|.txt", "we_ird_____.txt"});
    files.push_back({"back\\sl:ash", "back_sl_ash"});
    files.push_back({"tab\tdel\x7F", "tab_del_"});
  }
  // Each file holds its own original name, so the converted text shows which source landed at
  // which place even where the stored name differs.
  for (const file_case& f : files) write("in/" + f.file, text("<" + f.file + ">"));
  fs::create_directory(dir.path() / "in" / "sub");  // not a regular file: passed over
  write("in/sub/inner.txt", text("not packed"));
  const auto r = pack({"--index", "out/x.idx", "in"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  // Order follows the name on disk, compared by bytes, not the stored name: "CON.txt" comes before
  // "a.txt" because capitals sort first.
  std::sort(files.begin(), files.end(), [](const file_case& a, const file_case& b) { return a.file < b.file; });
  std::vector<std::string> expected_names;
  std::string expected_content;
  for (const file_case& f : files) {
    expected_names.push_back(f.stored);
    expected_content += "<" + f.file + ">";
    EXPECT_TRUE(exists("out/" + f.stored)) << f.stored;
  }
  EXPECT_EQ(stored_names("out/x.idx"), expected_names);
  EXPECT_EQ(converted("out/x.idx"), expected_content);

  // A folder among NAME=FILE operands, in its place; a trailing separator.
  write("z.txt", text("zz"));
  fs::create_directory(dir.path() / "two");
  write("two/m.txt", text("mm"));
  const auto mixed = pack({"--index", "x.idx", "Z=z.txt", "two/", "A=z.txt"});
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  // Sorting stays within a folder: Z remains ahead of A as given, and z.txt may serve two entries.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Z", "m.txt", "A"}));
  EXPECT_EQ(converted(), "zzmmzz");
}

TEST_F(PackSources, AFolderWhoseNamesCannotAllBeStoredIsRefusedInOneLine) {
  struct case_ {
    std::vector<std::string> files;
    int status;
    std::string err;
  };
  std::vector<case_> cases{
      {{}, 1, "honmonpack: in: no regular file in it\n"},
      {{std::string(31, 'n'), std::string(32, 'l')}, 1,
       "honmonpack: " + path_in_directory("in", std::string(32, 'l')) + ": its stored name " + std::string(32, 'l') +
           " is longer than 31 bytes\n"},
  };
  // The index is x.idx, so this clash too is found whatever the letter case.
  cases.push_back({{"a.txt", "X.IDX"}, 1, "honmonpack: " + path_in_directory("in", "X.IDX") +
                                              ": its data file would be named like the index file\n"});
  if (!on_windows) {  // names of one letter case apart, and bytes made "_", are two files here only
    cases.push_back({{"A.TXT", "b", "a.txt"}, 1,
                     "honmonpack: in/A.TXT and in/a.txt would both be the data file a.txt, whatever the letter case\n"});
    // "a:b" is stored as "a_b", which differs from "a_B" only in case, so the clash appears only
    // after the replacement.
    cases.push_back({{"a:b", "a_B"}, 1,
                     "honmonpack: in/a:b and in/a_B would both be the data file a_B, whatever the letter case\n"});
  }
  for (const case_& c : cases) {
    // Files left from the case before would join this one's folder and change which refusal comes
    // first.
    fs::remove_all(dir.path() / "in");
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "in");
    for (const std::string& name : c.files) write("in/" + name, text("some bytes"));
    const auto r = pack({"--index", "out/x.idx", "in"});
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(exists("out/x.idx")) << c.err;
  }
  // Entry options belong to one NAME=FILE.
  const auto options = pack({"--index", "x.idx", "--kind", "2", "in"});
  // Status 2 marks a command line that is itself wrong and comes with the help hint; the refusals
  // above give 1.
  EXPECT_EQ(options.status, 2);
  EXPECT_EQ(options.err, "honmonpack: entry options before a folder: in\nTry 'honmonpack --help'.\n");
}

TEST_F(PackSources, NamesWindowsCannotOpenAreRefusedUnlessAllowed) {
  write("a.txt", text("some text"));
  for (const std::string name : {"a*b", "what?", "<x>", "pipe|d", "quote\"d", "tab\tbed"}) {
    const auto r = pack({"--index", "x.idx", name + "=a.txt"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.err, "honmonpack: a name that Windows cannot open (a control byte, * ? < > | or \"): " + name +
                         "; give --posix-names to allow it\nTry 'honmonpack --help'.\n");
    EXPECT_FALSE(exists("x.idx"));
  }
  if (on_windows) return;  // no such file can be made there
  const auto allowed = pack({"--posix-names", "--index", "x.idx", "a*b=a.txt"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(converted(), "some text");
  // A name no system reads back stays refused.
  EXPECT_EQ(pack({"--posix-names", "--index", "x.idx", "a\\b=a.txt"}).status, 2);
}

TEST_F(PackSources, ADeviceWithoutEndFailsOnItsBlockLimitNotOnMemory) {
  HONMON_SKIP_UNLESS_POSIX("/dev/zero and an address-space limit");
  if (under_sanitizer) GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
  write("a.txt", text("first entry"));
  run_options limited;
  limited.address_space_limit = std::size_t{1} << 30;
  // With blocks of 4 bytes, the limit is reached after 65535 * 4 = 262140 bytes, far below the 1
  // GiB of address space. Reading the device to its end first would run into the memory limit
  // instead.
  const auto r = pack({"--block-size", "4", "--index", "x.idx", "A=a.txt", "ZERO=/dev/zero"}, limited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "honmonpack: /dev/zero: more than 65535 blocks of 4 bytes; give a larger --block-size\n");
  // Nothing of the set is left.
  EXPECT_FALSE(exists("x.idx"));
  // A is sound by itself and comes before the failing entry, yet it must be gone too.
  EXPECT_FALSE(exists("A"));
  EXPECT_FALSE(exists("ZERO"));
}

TEST_F(PackSources, APipeIsPackedABatchAtATimeInBoundedMemory) {
  HONMON_SKIP_UNLESS_POSIX("a shell's pipe, and the peak resident memory from wait4");
  if (under_sanitizer) GTEST_SKIP() << "the sanitizers' runtimes hold memory of their own";
  const auto large = dictionary_text(43, std::size_t{48} << 20);
  write("large.txt", large);
  const auto piped = pack_from_pipe("cat large.txt", "--index p/x.idx P=/dev/stdin");
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The bound is 64 MiB, so a packer holding the whole 48 MiB input would have just 16 MiB left
  // for everything else.
  EXPECT_LT(piped.peak_resident_kib, 64 * 1024) << "KiB for a 48 MiB pipe";
  const std::string back = converted("p/x.idx");
  // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not 48 MiB of bytes.
  EXPECT_TRUE(text(back) == large) << back.size() << " bytes back of " << large.size();
  // A pipe that ends within one batch gives the data file a regular file of
  // its bytes gives.
  write("small.txt", text("a few words through a pipe"));
  ASSERT_EQ(pack_from_pipe("cat small.txt", "--index s/x.idx S=/dev/stdin").status, 0);
  ASSERT_EQ(pack({"--index", "r/x.idx", "S=small.txt"}).status, 0);
  EXPECT_EQ(output("s/S"), output("r/S"));
  EXPECT_EQ(output("s/x.idx"), output("r/x.idx"));
}

TEST_F(PackSources, AFileWhoseSizeSaysZeroIsReadToItsEnd) {
  if (!fs::exists("/proc/version")) GTEST_SKIP() << "/proc/version, a file whose size says 0";
  const auto r = pack({"--index", "x.idx", "V=/proc/version"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the text differs between machines. An entry packed as empty would give npos and fail.
  EXPECT_EQ(converted().rfind("Linux version ", 0), 0u);
}

}  // namespace
}  // namespace honmon::testing
