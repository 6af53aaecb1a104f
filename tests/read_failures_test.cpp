// Read failures through the fault file system (tests/fault_fs), inside a
// program: the conversion and the reader, through C++ and through C, give
// a status and the unreadable file's path, never a signal, and the reader
// still serves every entry whose data file reads fine.

#include <gtest/gtest.h>

#include <filesystem>

#include <honmon/honmon.h>
#include <honmon/reader.hpp>

#include "support/damaged_set.hpp"
#include "support/fault_fs.hpp"
#include "support/temp_dir.hpp"

namespace honmon::testing {
namespace {

class LibraryReadFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    HONMON_SKIP_UNLESS_FAULT_FS();
    set.emplace(dir / "disc");
    disc.emplace(dir / "disc");
    ASSERT_TRUE(disc->mounted());
    index = *disc / "x.idx";
    b_path = path_in_directory(disc->path(), "B.DAT");
  }
  // A byte in the middle of B unreadable from now on.
  void break_b() {
    const std::uint64_t mid = set->middle_of_b();
    disc->set_rules({"eio B.DAT " + std::to_string(mid) + " " + std::to_string(mid + 1)});
  }

  temp_dir dir;
  std::optional<damaged_set> set;
  std::optional<fault_fs> disc;
  std::string index;
  std::string b_path;
};

TEST_F(LibraryReadFailures, AConversionEndsWithTheStatusAndThePathOfTheUnreadableFile) {
  break_b();
  memory_sink sink;
  const outcome converted = convert_set(index, sink);
  EXPECT_EQ(converted.code, status::data_file_cut_short);
  EXPECT_EQ(converted.subject, b_path);
  honmon_outcome said{};
  EXPECT_EQ(honmon_convert_to_path(index.c_str(), (dir / "out").c_str(), nullptr, nullptr, &said),
            HONMON_DATA_FILE_CUT_SHORT);
  EXPECT_EQ(said.subject != nullptr ? std::string(said.subject) : "", b_path);
  honmon_outcome_clear(&said);
}

TEST_F(LibraryReadFailures, TheReaderFailsTheReadsOfTheUnreadableFileAndServesTheOthers) {
  std::unique_ptr<set_reader> reader;
  ASSERT_TRUE(set_reader::open(index, reader, {0, 1, 0}).ok());
  break_b();
  const auto& ranges = reader->live_ranges();
  for (const std::size_t live : {std::size_t{0}, std::size_t{2}}) {
    std::vector<std::uint8_t> bytes(ranges[live].end - ranges[live].begin);
    std::size_t got = 0;
    EXPECT_TRUE(reader->read_at(ranges[live].begin, bytes, got).ok()) << live;
    EXPECT_EQ(bytes, set->contents[live]) << live;
  }
  std::vector<std::uint8_t> b(ranges[1].end - ranges[1].begin);
  std::size_t got = 0;
  const outcome failed = reader->read_at(ranges[1].begin, b, got);
  EXPECT_EQ(failed.code, status::data_file_cut_short);
  EXPECT_EQ(failed.subject, b_path);
  // The bytes before the failing block are right, and none after it.
  EXPECT_LE(got, set->b_bytes_before(set->middle_of_b()));
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(got), set->contents[1].begin()));
}

TEST_F(LibraryReadFailures, TheCReaderSaysSoToo) {
  honmon_reader* reader = nullptr;
  ASSERT_EQ(honmon_reader_open(index.c_str(), nullptr, &reader, nullptr), HONMON_OK);
  break_b();
  honmon_range b{};
  honmon_range c{};
  ASSERT_TRUE(honmon_reader_live_range(reader, 1, &b) && honmon_reader_live_range(reader, 2, &c));
  std::vector<std::uint8_t> bytes(c.end - c.begin);
  std::size_t got = 0;
  honmon_outcome said{};
  EXPECT_EQ(honmon_reader_read_at(reader, c.begin, bytes.data(), bytes.size(), &got, &said), HONMON_OK);
  EXPECT_EQ(bytes, set->contents[2]);
  bytes.resize(b.end - b.begin);
  EXPECT_EQ(honmon_reader_read_at(reader, b.begin, bytes.data(), bytes.size(), &got, &said),
            HONMON_DATA_FILE_CUT_SHORT);
  EXPECT_EQ(said.subject != nullptr ? std::string(said.subject) : "", b_path);
  honmon_outcome_clear(&said);
  honmon_reader_close(reader);
}

}  // namespace
}  // namespace honmon::testing
