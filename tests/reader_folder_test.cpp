// The reader opens a set's folder once: the index and every data file come
// from that one folder, however its path is changed meanwhile.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

#include "location/open_any_case.hpp"
#include "location/paths.hpp"
#include "reader/reader_workers.hpp"
#include "reader/set_layout.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ReaderFolder, TheIndexAndTheDataFilesComeFromTheFolderTheSetOpenedIn) {
  if (testing::on_windows) GTEST_SKIP() << "POSIX only: folders exchanged in one step";
  // `set` leads to setA, `other` to setB: two sets of one entry each, told
  // apart by the entry's kind and its data's length. The names are
  // exchanged once the folder is opened, before the index is read.
  testing::temp_dir dir;
  for (const char* copy : {"setA", "setB"}) {
    std::filesystem::create_directory(dir / copy);
    index_record record;
    record.start = 1;
    record.kind = static_cast<std::uint8_t>(copy[3]);
    record.name = "BINDING.DAT";
    testing::write_file(dir / (std::string(copy) + "/x.idx"), assemble_index({record}));
    const std::string data = copy[3] == 'A' ? "data of setA" : "the longer data of setB";
    testing::write_file(dir / (std::string(copy) + "/binding.dat"), encode_data_file(text(data), 4096));
  }
  std::filesystem::create_directory_symlink("setA", dir / "set");
  std::filesystem::create_directory_symlink("setB", dir / "other");
  if (!testing::exchange_names(dir / "set", dir / "other")) GTEST_SKIP() << "needs renameat2 with RENAME_EXCHANGE";
  ASSERT_TRUE(testing::exchange_names(dir / "set", dir / "other"));

  const std::string index_path = path_in_directory(dir / "set", "x.idx");
  data_directory directory(dir_of_path(index_path));
  ASSERT_TRUE(testing::exchange_names(dir / "set", dir / "other"));
  reader_workers workers(1);
  set_layout layout;
  ASSERT_TRUE(open_set_layout(index_path, directory, workers, layout).ok());
  ASSERT_EQ(layout.entries.size(), 1u);
  EXPECT_EQ(layout.entries[0].kind, 'A');
  ASSERT_EQ(layout.ranges.size(), 1u);
  EXPECT_EQ(layout.size - layout.ranges[0].begin, std::string("data of setA").size());
}

}  // namespace
}  // namespace honmon
