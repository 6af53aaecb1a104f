// The Windows file rules, through the real binary: both separators, drive
// letters, names that would leave the directory or open a device, letter
// case in the output's name, and data file offsets past 2 GiB (which also
// hold on every other system).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <honmon/format.hpp>

#include "format/big_endian.hpp"
#include "support/converter_fixture.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

using WindowsRules = ConverterTest;

#define HONMON_SKIP_UNLESS_WINDOWS(what)                                     \
  do {                                                                       \
    if (!::honmon::testing::on_windows) GTEST_SKIP() << "Windows only: " << what; \
  } while (false)

TEST_F(WindowsRules, BackslashesMixedSeparatorsAndDriveLettersFindTheSet) {
  HONMON_SKIP_UNLESS_WINDOWS("backslashes and drive letters as separators");
  std::filesystem::create_directories(dir.path() / "disc" / "set");
  write_data("disc/set/words.dat", text("words"));
  write_index({live("WORDS.DAT")}, "disc/set/x.idx");
  const std::string absolute = dir.path().string();  // C:\...\honmon-test-N
  const std::pair<std::string, std::string> cases[] = {
      {"disc\\set\\x.idx", "disc\\set"},
      {"disc/set\\x.idx", "disc/set"},
      {"disc\\set/x.idx", "disc\\set"},
      {absolute + "\\disc\\set\\x.idx", absolute + "\\disc\\set"},
  };
  for (const auto& [index, directory] : cases) {
    const auto r = convert(index, "out");
    EXPECT_EQ(r.status, 0) << index << ": " << r.err;
    EXPECT_EQ(r.out, "  0  WORDS.DAT\nopening " + directory + "/WORDS.DAT\n") << index;
  }
}

TEST_F(WindowsRules, NamesThatLeaveTheDirectoryOrNameADeviceAreNotFound) {
  HONMON_SKIP_UNLESS_WINDOWS("backslashes, colons and device names in stored names");
  std::filesystem::create_directory(dir.path() / "set");
  write_data("SECRET.DAT", text("not for the index"));
  for (const char* name : {"..\\SECRET.DAT", "C:..\\SECRET.DAT", "NUL", "con.dat", "COM1"}) {
    write_index({live(name)}, "set/x.idx");
    const auto r = convert("set\\x.idx", "out");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, std::string("can't open: ") + name + "\n");
  }
}

TEST_F(WindowsRules, AnOutputNamedLikeAnInputInAnotherCaseIsRefused) {
  HONMON_SKIP_UNLESS_WINDOWS("a file system that ignores letter case");
  write_data("DATA", text("kept"));
  write_index({live("DATA")});
  const auto index_before = output("x.idx");
  for (const char* target : {"X.IDX", "data", "Data"}) {
    const auto r = convert("x.idx", target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.err, std::string("refusing to overwrite an input file: ") + target + "\n");
  }
  EXPECT_EQ(output("x.idx"), index_before);
}

TEST_F(WindowsRules, ABlockPast3GiBIsRead) {
  // A sparse file: the block lies 3 GiB in, beyond any 32-bit file offset.
  constexpr std::uint64_t block_at = std::uint64_t{3} << 30;
  const raw_block block = make_block('z', {{0, 4, 'y'}});
  std::vector<std::uint8_t> head(data_header_size + block_table_entry_size, 0);
  std::copy(data_magic.begin(), data_magic.end(), head.begin());
  store_be16(&head[data_block_count_offset], 1);
  store_be32(&head[data_header_size], static_cast<std::uint32_t>(block_at));
  std::vector<std::uint8_t> body{0, 0, 0, 1, block.fill};
  body.insert(body.end(), block.tokens.begin(), block.tokens.end());
  write("BIG", head);
  std::filesystem::resize_file(at("BIG"), block_at);
  {
    std::ofstream out(at("BIG"), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    ASSERT_TRUE(out.good());
  }
  write_index({live("BIG")});
  const auto r = convert();
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = output();
  EXPECT_EQ(std::string(out.begin() + 2048, out.end()), "zzzzy");
}

}  // namespace
}  // namespace honmon::testing
