// The reader opens a set's folder once: the index and every data file come
// from that one folder, however its path is changed meanwhile.

#include <gtest/gtest.h>

#include <string>

#include <honmon/honmon.hpp>

#include "reader/reader_workers.hpp"
#include "reader/set_layout.hpp"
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

}  // namespace
}  // namespace honmon
