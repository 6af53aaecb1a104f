// The fault file system that the read-failure tests stand on: it serves the
// folder's bytes, and each fault happens where its rule says and nowhere else.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/fault_fs.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace honmon::testing {
namespace {

// The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0 but byte
// 256 is 1. A read served from an offset wrong by 256 therefore shows.
std::vector<std::uint8_t> numbered_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Clamps both ends as a read at the end of a file does: a start past the end gives nothing, and 5
// bytes from 299999 of 300000 give one.
std::vector<std::uint8_t> part(const std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t length) {
  const std::size_t from = std::min(start, bytes.size());
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + length))};
}

class FaultFs : public ::testing::Test {
 protected:
  void SetUp() override {
    HONMON_SKIP_UNLESS_FAULT_FS();
    std::filesystem::create_directory(dir / "set");
    write_file(dir / "set/A.DAT", contents);
    write_file(dir / "set/B.DAT", contents);
  }
  temp_dir dir;
  const std::vector<std::uint8_t> contents = numbered_bytes(300000);
};

TEST_F(FaultFs, ServesTheFolderAsItIsWithoutRules) {
  fault_fs disc(dir.path().string());
  ASSERT_TRUE(disc.mounted());
  EXPECT_EQ(read_file(disc / "set/A.DAT"), contents);
  EXPECT_EQ(std::filesystem::file_size(disc / "set/B.DAT"), contents.size());
  // Creating a file through the mount must fail, even with no rules.
  EXPECT_FALSE(std::ofstream(disc / "set/new"));
}

TEST_F(FaultFs, FailsOnlyTheReadsThatTouchABadRange) {
  fault_fs disc(dir.path().string(), {"eio set/A.DAT 4096 6144"});
  ASSERT_TRUE(disc.mounted());
  // The cases sit on the edges of the range. 4000 + 97 ends at 4097, so it takes in byte 4096 and
  // fails; 6143 is the last bad byte and 6144 the first good one. The long read fails as a whole
  // because the range lies inside it, and the empty one succeeds although it starts there.
  struct {
    std::uint64_t offset;
    std::size_t length;
    bool fails;
  } const cases[] = {{0, 4096, false}, {4000, 97, true}, {6143, 1, true}, {6144, 1000, false},
                     {0, 200000, true}, {5000, 0, false}};
  for (const auto& each : cases) {
    const range_read got = read_range(disc / "set/A.DAT", each.offset, each.length);
    EXPECT_EQ(got.error, each.fails ? EIO : 0) << each.offset << " +" << each.length;
    if (!each.fails) {
      EXPECT_EQ(got.bytes, part(contents, each.offset, each.length)) << each.offset;
    }
  }
  EXPECT_EQ(read_file(disc / "set/B.DAT"), contents) << "another file reads whole";
}

TEST_F(FaultFs, ABadRangeToTheEndFailsEveryReadFromItsStart) {
  // The leading "/" is there on purpose: relative strips it, so the rule still names set/A.DAT.
  fault_fs disc(dir.path().string(), {"eio /set/A.DAT 100000 -"});
  ASSERT_TRUE(disc.mounted());
  EXPECT_EQ(read_range(disc / "set/A.DAT", 299999, 1).error, EIO);
  EXPECT_EQ(read_range(disc / "set/A.DAT", 99999, 1).bytes, part(contents, 99999, 1));
}

TEST_F(FaultFs, AShrunkFileHasTheSmallerSizeAndReadsEndThere) {
  fault_fs disc(dir.path().string(), {"shrink set/A.DAT 1000"});
  ASSERT_TRUE(disc.mounted());
  EXPECT_EQ(std::filesystem::file_size(disc / "set/A.DAT"), 1000u);
  // Asks for 900..1399, but the file now ends at 1000: the read comes back short with 100 bytes
  // instead of failing.
  EXPECT_EQ(read_range(disc / "set/A.DAT", 900, 500).bytes, part(contents, 900, 100));
  EXPECT_EQ(read_range(disc / "set/A.DAT", 5000, 10).bytes.size(), 0u);
}

TEST_F(FaultFs, ARuleWithAfterHoldsOnceThatManyBytesWereRead) {
  fault_fs disc(dir.path().string(), {"shrink set/A.DAT 1000 after 150000"});
  ASSERT_TRUE(disc.mounted());
  // Brings the count to 100000, still under 150000, so the size checked next must be the full one.
  EXPECT_EQ(read_range(disc / "set/A.DAT", 0, 100000).bytes, part(contents, 0, 100000));
  EXPECT_EQ(std::filesystem::file_size(disc / "set/A.DAT"), contents.size());
  // This read starts below the threshold and carries the count past it, yet it is expected whole;
  // the cut shows from the next call on.
  EXPECT_EQ(read_range(disc / "set/A.DAT", 100000, 100000).bytes, part(contents, 100000, 100000));
  // 200000 bytes read: from here on the file is cut.
  EXPECT_EQ(std::filesystem::file_size(disc / "set/A.DAT"), 1000u);
  EXPECT_EQ(read_range(disc / "set/A.DAT", 200000, 100).bytes.size(), 0u);
  EXPECT_EQ(read_range(disc / "set/B.DAT", 200000, 100).bytes, part(contents, 200000, 100)) << "B counts its own";
}

TEST_F(FaultFs, AVanishedFileIsGoneByNameButStillReadsWhereItIsOpen) {
  fault_fs disc(dir.path().string());
  ASSERT_TRUE(disc.mounted());
  // Must be opened before set_rules, since opening by name fails once the rule holds. The same
  // stream is read further down.
  std::ifstream open_before(disc / "set/A.DAT", std::ios::binary);
  disc.set_rules({"vanish set/A.DAT"});
  EXPECT_FALSE(std::filesystem::exists(disc / "set/A.DAT"));
  EXPECT_FALSE(std::ifstream(disc / "set/A.DAT"));
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(disc / "set")) listed.push_back(entry.path().filename().string());
  EXPECT_EQ(listed, std::vector<std::string>{"B.DAT"});
  std::vector<char> first(10);
  EXPECT_TRUE(open_before.read(first.data(), 10));
  EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.end()), part(contents, 0, 10));
  // An empty list lifts the fault, and the name comes back without a new mount.
  disc.set_rules({});
  EXPECT_TRUE(std::filesystem::exists(disc / "set/A.DAT")) << "the rules are read again when they change";
}

TEST_F(FaultFs, ASlowFileAnswersEachReadNoSoonerThanItsDelay) {
  // "*" matches each path, so B is slowed though no rule names it.
  fault_fs disc(dir.path().string(), {"slow * 200"});
  ASSERT_TRUE(disc.mounted());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_range(disc / "set/B.DAT", 0, 10).bytes, part(contents, 0, 10));
  // An open and a read, each at least 200 ms: a lower bound, never a race.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

TEST_F(FaultFs, ARuleItCannotReadIsRefusedOnTheCommandLineAndReportedFromTheControlFile) {
  // eio needs four words and this line has three, so the program exits with 2 before it serves
  // anything.
  const program_result refused = run_program(fault_fs::program(), {"--rule", "eio A.DAT 1", dir.path().string(), dir / "m"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "fault_fs: wrong number of words: eio A.DAT 1\n");
  // Given this way, the same kind of mistake does not stop the mount: the line is reported and has
  // no effect, so A keeps its full size.
  fault_fs disc(dir.path().string(), {"shrnk set/A.DAT 5"});
  ASSERT_TRUE(disc.mounted());
  EXPECT_EQ(std::filesystem::file_size(disc / "set/A.DAT"), contents.size());
  EXPECT_EQ(disc.messages(), "fault_fs: no such fault: shrnk set/A.DAT 5\n");
}

}  // namespace
}  // namespace honmon::testing
