// Salvaging damaged sets: read failures through the fault file system, and
// missing files, damaged tables and indexes that disagree, against the sound
// set's conversion.

#include <gtest/gtest.h>

#include <filesystem>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>
#include <honmon/salvage.hpp>

#include "content/dictionary_text.hpp"
#include "format/big_endian.hpp"
#include "support/fault_fs.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using testing::fault_fs;
using testing::temp_dir;

constexpr std::size_t block_bytes = 16384;

// A set of three entries, each placed where honmonpack places it: A, B of
// seven 16 KiB blocks and a short last one, C.
class SalvageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "set");
    contents = {dictionary_text(1, 40000), dictionary_text(2, 7 * block_bytes + 5000), dictionary_text(3, 30000)};
    write_set();
  }

  void write_set(std::uint32_t wrong_by = 0) {
    std::vector<index_record> records;
    std::uint32_t start = 2048;
    for (std::size_t k = 0; k < contents.size(); ++k) {
      const auto size = static_cast<std::uint32_t>(contents[k].size());
      index_record record;
      record.name = names[k];
      record.start = start;
      record.end = start + size + (k == 0 ? wrong_by : 0);
      start = record.end;
      records.push_back(record);
      data[k] = encode_data_file(contents[k], block_bytes);
      testing::write_file(dir / ("set/" + names[k]), data[k]);
    }
    testing::write_file(dir / "set/x.idx", assemble_index(records));
  }

  std::vector<std::uint8_t> converted(const std::string& index) const {
    memory_sink sink;
    EXPECT_TRUE(convert_set(index, sink).ok());
    return sink.bytes();
  }

  struct salvaged {
    outcome result;
    std::vector<std::uint8_t> bytes;
    salvage_map map;
  };
  salvaged salvage(const std::string& index, const salvage_options& options = {}) const {
    salvaged out;
    memory_sink sink;
    out.result = salvage_set(index, sink, out.map, options);
    out.bytes = sink.bytes();
    return out;
  }

  // Where entry k's data lie in the sound conversion.
  std::pair<std::uint64_t, std::uint64_t> range_of(std::size_t k) const {
    std::uint64_t begin = 2048;
    for (std::size_t i = 0; i < k; ++i) begin += contents[i].size();
    return {begin, begin + contents[k].size()};
  }

  // The file offset of block b of data file k.
  std::uint64_t block_offset(std::size_t k, std::size_t b) const {
    return load_be32(&data[k][data_header_size + block_table_entry_size * b]);
  }

  temp_dir dir;
  const std::vector<std::string> names{"A.DAT", "B.DAT", "C.DAT"};
  std::vector<std::vector<std::uint8_t>> contents;
  std::vector<std::uint8_t> data[3];
};

// Every byte outside the map's ranges is the sound conversion's.
void expect_known_bytes_right(const std::vector<std::uint8_t>& salvaged, const salvage_map& map,
                              const std::vector<std::uint8_t>& sound) {
  ASSERT_EQ(salvaged.size(), sound.size());
  ASSERT_EQ(map.size, sound.size());
  std::uint64_t at = 0;
  for (std::size_t r = 0; r <= map.lost.size(); ++r) {
    const std::uint64_t end = r < map.lost.size() ? map.lost[r].begin : sound.size();
    for (; at < end; ++at) ASSERT_EQ(salvaged[at], sound[at]) << "byte " << at;
    if (r < map.lost.size()) {
      for (std::uint64_t i = map.lost[r].begin; i < map.lost[r].end; ++i) {
        if (map.lost[r].cause != loss_cause::unplaced) {
          ASSERT_EQ(salvaged[i], 0) << "lost byte " << i;
        }
      }
      at = map.lost[r].end;
    }
  }
}

TEST_F(SalvageTest, ASoundSetSalvagesToItsConversionExactly) {
  const salvaged out = salvage(dir / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  EXPECT_EQ(out.bytes, converted(dir / "set/x.idx"));
  EXPECT_TRUE(out.map.whole());
  EXPECT_EQ(out.map.size, out.bytes.size());
}

TEST_F(SalvageTest, AMissingDataFileLosesExactlyItsEntrysBytes) {
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  std::filesystem::remove(dir / "set/B.DAT");
  const salvaged out = salvage(dir / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  ASSERT_EQ(out.map.lost.size(), 1u);
  const lost_range& lost = out.map.lost[0];
  EXPECT_EQ(std::make_pair(lost.begin, lost.end), range_of(1));
  EXPECT_EQ(lost.cause, loss_cause::missing);
  EXPECT_EQ(lost.entry, 1u);
  EXPECT_EQ(lost.name, "B.DAT");
  expect_known_bytes_right(out.bytes, out.map, sound);
}

TEST_F(SalvageTest, ADataFileOfAnotherKindLosesItsEntryOnly) {
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  testing::write_file(dir / "set/C.DAT", std::vector<std::uint8_t>(100, 'x'));
  const salvaged out = salvage(dir / "set/x.idx");
  ASSERT_EQ(out.map.lost.size(), 1u);
  EXPECT_EQ(std::make_pair(out.map.lost[0].begin, out.map.lost[0].end), range_of(2));
  EXPECT_EQ(out.map.lost[0].cause, loss_cause::not_a_data_file);
  expect_known_bytes_right(out.bytes, out.map, sound);
}

TEST_F(SalvageTest, ADataFileCutShortKeepsTheBlocksBeforeTheCut) {
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  // B.DAT cut in the middle of its fourth block.
  const std::uint64_t cut = block_offset(1, 3) + 3000;
  testing::write_file(dir / "set/B.DAT", std::vector<std::uint8_t>(data[1].begin(), data[1].begin() + static_cast<long>(cut)));
  const salvaged out = salvage(dir / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  expect_known_bytes_right(out.bytes, out.map, sound);
  ASSERT_FALSE(out.map.lost.empty());
  EXPECT_GE(out.map.lost[0].begin, range_of(1).first + 3 * block_bytes) << "the three blocks before the cut are whole";
  for (const lost_range& lost : out.map.lost) {
    EXPECT_EQ(lost.entry, 1u);
    EXPECT_LE(lost.end, range_of(1).second);
    EXPECT_NE(lost.cause, loss_cause::unreadable);
  }
}

TEST_F(SalvageTest, AnIndexThatDisagreesMakesEveryEntryAfterAnUncertainOneUnplaced) {
  // Entry A's record is 100 bytes too long; B is missing, so its size is
  // not known and C's place is not certain.
  write_set(100);
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  std::filesystem::remove(dir / "set/B.DAT");
  const salvaged out = salvage(dir / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  ASSERT_EQ(out.map.lost.size(), 2u);
  EXPECT_EQ(out.map.lost[0].cause, loss_cause::missing);
  EXPECT_EQ(out.map.lost[0].begin, range_of(1).first) << "A is whole and where the conversion puts it";
  EXPECT_EQ(out.map.lost[1].cause, loss_cause::unplaced);
  EXPECT_EQ(out.map.lost[1].entry, 2u);
  EXPECT_EQ(out.map.lost[1].end, out.bytes.size());
  // With the index agreeing, C keeps its place.
  write_set();
  std::filesystem::remove(dir / "set/B.DAT");
  const salvaged agreeing = salvage(dir / "set/x.idx");
  ASSERT_EQ(agreeing.map.lost.size(), 1u);
  EXPECT_EQ(agreeing.map.lost[0].cause, loss_cause::missing);
}

TEST_F(SalvageTest, AnIndexThatDisagreesWithASoundSetStillSalvagesItWhole) {
  write_set(100);
  const salvaged out = salvage(dir / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  EXPECT_TRUE(out.map.whole());
  EXPECT_EQ(out.bytes, converted(dir / "set/x.idx"));
}

TEST_F(SalvageTest, ADdrescueMapfileBesideADataFileMarksItsZerosUnreadable) {
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  // B.DAT as ddrescue left it: the sector at 20480 did not read, and holds zeros.
  std::vector<std::uint8_t> copy = data[1];
  std::fill(copy.begin() + 20480, copy.begin() + 22528, 0);
  testing::write_file(dir / "set/B.DAT", copy);
  const std::string mapfile =
      "# Mapfile. Created by GNU ddrescue version 1.27\n# current_pos  current_status  current_pass\n"
      "0x00005000     +               1\n#      pos        size  status\n"
      "0x00000000  0x00005000  +\n0x00005000  0x00000800  -\n0x00005800  0x00100000  +\n";
  testing::write_file(dir / "set/B.DAT.map", std::vector<std::uint8_t>(mapfile.begin(), mapfile.end()));
  const salvaged out = salvage(dir / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  ASSERT_FALSE(out.map.whole());
  for (const lost_range& lost : out.map.lost) EXPECT_EQ(lost.cause, loss_cause::unreadable);
  EXPECT_LT(out.map.lost_bytes(), block_bytes);
  expect_known_bytes_right(out.bytes, out.map, sound);
}

TEST_F(SalvageTest, TwoDamagedBlocksOfAFileTakeTheSizeOfItsOtherBlocks) {
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  // A sector in the middle of B.DAT's second and of its sixth block, as a
  // rescue leaves them: zeros, and a mapfile beside.
  std::vector<std::uint8_t> copy = data[1];
  std::string mapfile = "0x00000000 + 1\n";
  for (const std::size_t b : {std::size_t{1}, std::size_t{5}}) {
    const std::uint64_t sector = (block_offset(1, b) + block_offset(1, b + 1)) / 2 / 2048 * 2048;
    std::fill(copy.begin() + static_cast<long>(sector), copy.begin() + static_cast<long>(sector + 2048), 0);
    mapfile += std::to_string(sector) + " 2048 -\n";
  }
  testing::write_file(dir / "set/B.DAT", copy);
  testing::write_file(dir / "set/B.DAT.map", std::vector<std::uint8_t>(mapfile.begin(), mapfile.end()));
  const salvaged out = salvage(dir / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  expect_known_bytes_right(out.bytes, out.map, sound);
  // Each damaged block keeps its place and the tokens after its lost
  // sector: what is lost is less than the two blocks.
  EXPECT_LT(out.map.lost_bytes(), 2 * block_bytes);
  for (const lost_range& lost : out.map.lost) {
    EXPECT_EQ(lost.cause, loss_cause::unreadable);
    const std::uint64_t in_entry = lost.begin - range_of(1).first;
    EXPECT_TRUE(in_entry / block_bytes == 1 || in_entry / block_bytes == 5) << in_entry;
  }
}

TEST_F(SalvageTest, ALostTokenCountIsNotInferredWhereBlocksDoNotLieBackToBack) {
  // B.DAT with three zero bytes after every block: the gap to the next block
  // would tell a count one token too many.
  const std::vector<raw_block> blocks = encode_blocks(contents[1], block_bytes);
  std::vector<std::uint8_t> file = data_file_head(blocks.size());
  std::vector<std::uint64_t> offsets;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    offsets.push_back(file.size());
    set_block_offset(file, b, file.size());
    append_block(file, blocks[b]);
    file.insert(file.end(), 3, 0);
  }
  testing::write_file(dir / "set/B.DAT", file);
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  // The sector that holds the fifth block's token count, as a rescue left it.
  const std::uint64_t sector = (offsets[4] + 100) / 2048 * 2048;
  std::fill(file.begin() + static_cast<long>(sector), file.begin() + static_cast<long>(sector + 2048), 0);
  testing::write_file(dir / "set/B.DAT", file);
  const std::string mapfile = "0x00000000 + 1\n" + std::to_string(sector) + " 2048 -\n";
  testing::write_file(dir / "set/B.DAT.map", std::vector<std::uint8_t>(mapfile.begin(), mapfile.end()));
  const salvaged out = salvage(dir / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  expect_known_bytes_right(out.bytes, out.map, sound);
}

TEST(SalvageCorruption, EveryByteOfADataFileChangedStillGivesAWholeOutputAndASoundMap) {
  // Salvage cannot tell a byte that reads but is wrong; it must still
  // never read out of bounds, hang or give a map that does not cover its
  // output in order. The Linux passes make its thousands of runs; the salvage's
  // logic is the same under Windows, where each file write is a call to
  // wine's server.
  HONMON_SKIP_UNLESS_POSIX("a salvage for each changed byte, which the Linux passes make");
  temp_dir dir;
  const std::vector<std::uint8_t> content = dictionary_text(9, 5000);
  const std::vector<std::uint8_t> data = encode_data_file(content, 1024);
  index_record record;
  record.name = "A.DAT";
  record.start = 2048;
  record.end = 2048 + 5000;
  testing::write_file(dir / "x.idx", assemble_index({record}));
  for (std::size_t at = 0; at < data.size(); ++at) {
    for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      std::vector<std::uint8_t> changed = data;
      changed[at] = value;
      testing::write_file(dir / "A.DAT", changed);
      memory_sink sink;
      salvage_map map;
      const outcome result = salvage_set(dir / "x.idx", sink, map);
      ASSERT_TRUE(result.ok()) << at;
      ASSERT_EQ(sink.bytes().size(), map.size) << at;
      std::uint64_t end = 0;
      for (const lost_range& lost : map.lost) {
        ASSERT_LE(end, lost.begin) << at;
        ASSERT_LT(lost.begin, lost.end) << at;
        end = lost.end;
      }
      ASSERT_LE(end, map.size) << at;
    }
  }
}

TEST(SalvageStream, ADamagedBlockFarIntoAFileKeepsWhatWasWrittenBeforeIt) {
  // One data file of 300 blocks of 1 KiB, far more than are decoded at a
  // time: the blocks before the damaged one are written as they are read,
  // and the rest is placed once the whole file has been surveyed.
  temp_dir dir;
  const std::vector<std::uint8_t> content = dictionary_text(21, 300 * 1024);
  std::vector<std::uint8_t> data = encode_data_file(content, 1024);
  index_record record;
  record.name = "A.DAT";
  record.start = 2048;
  record.end = 2048 + 300 * 1024;
  testing::write_file(dir / "x.idx", assemble_index({record}));
  testing::write_file(dir / "A.DAT", data);
  memory_sink sound;
  ASSERT_TRUE(convert_set(dir / "x.idx", sound).ok());
  const std::uint64_t block_250 = load_be32(&data[data_header_size + block_table_entry_size * 250]);
  const std::uint64_t sector = (block_250 + 300) / 2048 * 2048;
  std::fill(data.begin() + static_cast<long>(sector), data.begin() + static_cast<long>(sector + 2048), 0);
  testing::write_file(dir / "A.DAT", data);
  const std::string mapfile = "0x00000000 + 1\n" + std::to_string(sector) + " 2048 -\n";
  testing::write_file(dir / "A.DAT.map", std::vector<std::uint8_t>(mapfile.begin(), mapfile.end()));
  memory_sink sink;
  salvage_map map;
  ASSERT_TRUE(salvage_set(dir / "x.idx", sink, map).ok());
  ASSERT_FALSE(map.whole());
  EXPECT_GE(map.lost.front().begin, 2048u + 240 * 1024);
  EXPECT_LT(map.lost_bytes(), 4 * 1024u);
  expect_known_bytes_right(sink.bytes(), map, sound.bytes());
}

class SalvageThroughFaults : public SalvageTest {
 protected:
  void SetUp() override {
    HONMON_SKIP_UNLESS_FAULT_FS();
    SalvageTest::SetUp();
  }
};

TEST_F(SalvageThroughFaults, OneUnreadableSectorInABlockLosesLessThanTheBlock) {
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  // The sector in the middle of B.DAT's fourth block.
  const std::uint64_t middle = (block_offset(1, 3) + block_offset(1, 4)) / 2;
  const std::uint64_t sector = middle / 2048 * 2048;
  fault_fs disc(dir.path().string(),
                {"eio set/B.DAT " + std::to_string(sector) + " " + std::to_string(sector + 2048)});
  ASSERT_TRUE(disc.mounted());
  const salvaged out = salvage(disc / "set/x.idx");
  ASSERT_TRUE(out.result.ok()) << status_name(out.result.code);
  ASSERT_FALSE(out.map.whole());
  EXPECT_LT(out.map.lost_bytes(), block_bytes);
  for (const lost_range& lost : out.map.lost) {
    EXPECT_EQ(lost.cause, loss_cause::unreadable);
    EXPECT_GE(lost.begin, range_of(1).first + 3 * block_bytes);
    EXPECT_LE(lost.end, range_of(1).first + 4 * block_bytes);
  }
  expect_known_bytes_right(out.bytes, out.map, sound);
}

TEST_F(SalvageThroughFaults, ABlockWhoseTokenCountIsLostStillGivesItsLaterTokens) {
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  // The sector that holds the start of B.DAT's fifth block: its token count
  // and first tokens, and the fourth block's last ones.
  const std::uint64_t sector = (block_offset(1, 4) + 100) / 2048 * 2048;
  ASSERT_GT(block_offset(1, 4) + 2, sector);
  fault_fs disc(dir.path().string(),
                {"eio set/B.DAT " + std::to_string(sector) + " " + std::to_string(sector + 2048)});
  ASSERT_TRUE(disc.mounted());
  const salvaged out = salvage(disc / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  expect_known_bytes_right(out.bytes, out.map, sound);
  // The blocks lie back to back, so the fifth one's count is where the
  // sixth begins: its tokens after the sector decode, placed from its end.
  const std::uint64_t fifth_begin = range_of(1).first + 4 * block_bytes;
  std::uint64_t lost_in_fifth = 0;
  for (const lost_range& lost : out.map.lost) {
    const std::uint64_t begin = std::max(lost.begin, fifth_begin);
    const std::uint64_t end = std::min(lost.end, fifth_begin + block_bytes);
    if (begin < end) lost_in_fifth += end - begin;
  }
  EXPECT_LT(lost_in_fifth, block_bytes);
}

TEST_F(SalvageThroughFaults, ADamagedBlockTableLosesItsFilesEntryOnly) {
  const std::vector<std::uint8_t> sound = converted(dir / "set/x.idx");
  fault_fs disc(dir.path().string(), {"eio set/B.DAT 64 70"});
  ASSERT_TRUE(disc.mounted());
  const salvaged out = salvage(disc / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  ASSERT_EQ(out.map.lost.size(), 1u);
  EXPECT_EQ(std::make_pair(out.map.lost[0].begin, out.map.lost[0].end), range_of(1));
  EXPECT_EQ(out.map.lost[0].cause, loss_cause::unreadable);
  expect_known_bytes_right(out.bytes, out.map, sound);
}

TEST_F(SalvageThroughFaults, ASoundSetThroughTheFaultFileSystemSalvagesWhole) {
  fault_fs disc(dir.path().string());
  ASSERT_TRUE(disc.mounted());
  const salvaged out = salvage(disc / "set/x.idx");
  ASSERT_TRUE(out.result.ok());
  EXPECT_TRUE(out.map.whole());
  EXPECT_EQ(out.bytes, converted(dir / "set/x.idx"));
}

TEST(RescueMap, AMapReadsBackAsTheRangesItWasWrittenWith) {
  salvage_map map;
  map.size = 0x10000;
  map.lost = {{0x800, 0x1000, loss_cause::unreadable, 1, "B\nDAT", "set/B.DAT"},
              {0x2000, 0x2800, loss_cause::missing, 2, "C.DAT", ""}};
  const std::string text = rescue_map_text(map, {"set: x.idx"});
  EXPECT_EQ(text,
            "# set: x.idx\n"
            "# current_pos  current_status  current_pass\n"
            "0x00000000     +               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00000800  +\n"
            "# entry 1 (B\\012DAT), set/B.DAT: unreadable\n"
            "0x00000800  0x00000800  -\n"
            "0x00001000  0x00001000  +\n"
            "# entry 2 (C.DAT), no data file: missing\n"
            "0x00002000  0x00000800  -\n"
            "0x00002800  0x0000D800  +\n");
  const auto ranges = read_rescue_map(text);
  ASSERT_TRUE(ranges);
  EXPECT_EQ(*ranges, (std::vector<byte_range>{{0x800, 0x1000}, {0x2000, 0x2800}}));
}

TEST(RescueMap, WhatIsNotAMapfileIsRefused) {
  for (const char* text : {"", "hello\n", "0x0 + 1\n0x0 0x10\n", "0x0 + 1\n0x0 0x10 q\n",
                           "0x0 + 1\n0xFFFFFFFFFFFFFFFF 0x10 -\n", "# only comments\n"}) {
    EXPECT_FALSE(read_rescue_map(text)) << text;
  }
  EXPECT_EQ(*read_rescue_map("0 + \n0 16 /\n16 16 *\n32 16 +\n48 16 ?\n"),
            (std::vector<byte_range>{{0, 32}, {48, 64}}));
}

}  // namespace
}  // namespace honmon
