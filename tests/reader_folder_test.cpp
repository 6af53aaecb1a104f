// The reader opens a set's folder once: the index and every data file come
// from that one folder, however its path, or the current folder, is changed
// meanwhile.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <honmon/reader.hpp>

#include <honmon/honmon.hpp>

#include "reader/reader_workers.hpp"
#include "reader/set_layout.hpp"
#include "support/disc_set.hpp"
#include "support/exchangeable_sets.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

TEST(ReaderFolder, TheIndexAndTheDataFilesComeFromTheFolderTheSetOpenedIn) {
  if (testing::on_windows) GTEST_SKIP() << "POSIX only: folders exchanged in one step";
  // `set` leads to setA, `other` to setB: two sets of one entry each, told
  // apart by the entry's kind and its data's length. The names are
  // exchanged once the folder is opened, before the index is read.
  testing::temp_dir dir;
  const auto data_of = [](char letter) { return letter == 'A' ? "data of setA" : "the longer data of setB"; };
  if (!testing::make_exchangeable_sets(dir, data_of)) GTEST_SKIP() << "needs renameat2 with RENAME_EXCHANGE";

  const std::string index_path = path_in_directory(dir / "set", "x.idx");
  auto files = std::make_unique<data_file_source>(index_path);
  ASSERT_TRUE(testing::exchange_names(dir / "set", dir / "other"));
  reader_workers workers(1);
  set_layout layout;
  ASSERT_TRUE(open_set_layout(std::move(files), workers, layout).ok());
  ASSERT_EQ(layout.entries.size(), 1u);
  EXPECT_EQ(layout.entries[0].kind, 'A');
  ASSERT_EQ(layout.ranges.size(), 1u);
  EXPECT_EQ(layout.size - layout.ranges[0].begin, std::string("data of setA").size());
}

// The current folder, changed for a test and then put back.
class current_folder {
 public:
  explicit current_folder(const std::filesystem::path& to) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~current_folder() { std::filesystem::current_path(before_); }
  current_folder(const current_folder&) = delete;
  current_folder& operator=(const current_folder&) = delete;

 private:
  std::filesystem::path before_;
};

std::vector<std::uint8_t> read_range(const set_reader& reader, std::uint64_t offset, std::uint64_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  const outcome read = reader.read_at(offset, bytes, got);
  EXPECT_TRUE(read.ok()) << status_name(read.code) << " " << read.subject << " at " << offset;
  bytes.resize(got);
  return bytes;
}

TEST(ReaderFolder, ADiscOpenedByARelativePathReadsWholeAndEntryByEntryAfterTheCurrentFolderChanges) {
  // 255 data files, far more than the reader keeps open: most reads open
  // their file again, through the set's folder, never by a path that the
  // new current folder would read elsewhere.
  testing::temp_dir dir;
  std::filesystem::create_directory(dir.path() / "disc");
  std::filesystem::create_directory(dir.path() / "elsewhere");
  const std::vector<std::uint8_t> converted = testing::make_disc_set(dir / "disc");
  ASSERT_FALSE(converted.empty());
  std::unique_ptr<set_reader> reader;
  {
    const current_folder in_set(dir.path());
    ASSERT_TRUE(set_reader::open(path_in_directory("disc", testing::disc_index_name), reader).ok());
  }
  const current_folder moved(dir.path() / "elsewhere");
  ASSERT_EQ(reader->size(), converted.size());
  EXPECT_TRUE(read_range(*reader, 0, reader->size()) == converted);
  // Entry by entry, from the last: each file is opened again in turn.
  const std::vector<entry_range>& ranges = reader->live_ranges();
  ASSERT_EQ(ranges.size(), testing::disc_files);
  for (std::size_t k = ranges.size(); k-- > 0;) {
    const entry_range range = ranges[k];
    const auto first = converted.begin() + static_cast<long>(range.begin);
    const std::vector<std::uint8_t> expected(first, first + static_cast<long>(range.end - range.begin));
    EXPECT_TRUE(read_range(*reader, range.begin, range.end - range.begin) == expected) << k;
  }
}

}  // namespace
}  // namespace honmon
