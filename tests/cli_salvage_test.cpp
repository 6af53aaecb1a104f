// honmon salvage, the real binary: exact streams, statuses, output bytes and
// maps, on sound and damaged sets, through the fault file system where a
// read must fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <honmon/honmon.hpp>
#include <honmon/salvage.hpp>

#include "content/dictionary_text.hpp"
#include "format/big_endian.hpp"
#include "support/converter_fixture.hpp"
#include "support/disc_set.hpp"
#include "support/fault_fs.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

using bytes = std::vector<std::uint8_t>;

std::string as_text(const bytes& b) { return std::string(b.begin(), b.end()); }

// Pads to at least eight digits, as the map's numbers are: 2048 gives 00000800. A larger value
// grows wider instead of being cut, and 32 chars hold the 16 digits a 64-bit value can need.
std::string hex8(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
  return text;
}

// Every test starts from a fresh intact set and the bytes convert made of it, damages the set or
// the arguments, then holds salvage's output against those bytes. The sizes 50000 and 30000 are
// built into the offsets and counts the tests expect, so changing them means changing those
// numbers too.
class Salvage : public ConverterTest {
 protected:
  void SetUp() override {
    // Two entries placed as honmonpack places them, of 16 KiB blocks.
    contents = {dictionary_text(11, 50000), dictionary_text(12, 30000)};
    std::vector<index_record> records;
    // Data begins at 2048, so A.DAT takes 2048 to 52048 and B.DAT 52048 to 82048, ends exclusive.
    // Each record's end becomes the next one's start, which leaves no gap between entries.
    std::uint32_t start = 2048;
    for (std::size_t k = 0; k < contents.size(); ++k) {
      index_record record = live(names[k], start, start + static_cast<std::uint32_t>(contents[k].size()));
      start = record.end;
      records.push_back(record);
      write(names[k], encode_data_file(contents[k], 16384));
    }
    write_index(records);
    const program_result converted = convert("x.idx", "sound");
    // A fatal failure here keeps the test's body from running, so no test compares against an
    // empty reference.
    ASSERT_EQ(converted.status, 0) << converted.err;
    sound = output("sound");
  }
  program_result salvage(const std::vector<std::string>& args, run_options options = {}) const {
    std::vector<std::string> all{"salvage"};
    all.insert(all.end(), args.begin(), args.end());
    return tool(all, options);
  }
  // The map's lines without its comments, and its comments' lines.
  std::vector<std::string> lines_of(const std::string& name, bool comments) const {
    std::vector<std::string> lines;
    std::string text = as_text(output(name));
    // Walks from newline to newline, so the map's last line must end in one too.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      // The comparison turns one test into both filters: with comments true it keeps the lines
      // that begin with "#", with false the others, the status line among them.
      if ((line.rfind("#", 0) == 0) == comments) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }

  // The position in this list is the entry's number in the index: A.DAT is entry 0 and B.DAT entry
  // 1.
  const std::vector<std::string> names{"A.DAT", "B.DAT"};
  std::vector<bytes> contents;
  bytes sound;
};

TEST_F(Salvage, ASoundSetGivesTheConversionAndAMapWithoutALostRange) {
  const program_result r = salvage({"x.idx", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(output("out"), sound);
  // The first row is the current position, status and pass; the ranges follow as position, size
  // and status. One range covers everything: 0x14080 is 82048, which is 2048 + 50000 + 30000.
  EXPECT_EQ(lines_of("out.map", false),
            (std::vector<std::string>{"0x00000000     +               1", "0x00000000  0x00014080  +"}));
  EXPECT_EQ(lines_of("out.map", true),
            (std::vector<std::string>{std::string("# Mapfile. Created by honmon salvage ") + version(),
                                      "# Set: x.idx", "# Command line: honmon salvage x.idx out",
                                      "# Known: 82048 bytes of 82048; not known: 0 bytes in 0 ranges",
                                      "# current_pos  current_status  current_pass", "#      pos        size  status"}));
}

// The index still tells the lost entry's place and size, 52048 - 2048 = 50000, so zeros fill
// exactly that range and B.DAT keeps its offset.
TEST_F(Salvage, AMissingDataFileLosesItsEntryAndSaysSo) {
  std::filesystem::remove(at("A.DAT"));
  const program_result r = salvage({"--map", "lost.map", "x.idx", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "honmon: 50000 bytes in 1 range not known, written as 0x00; map: lost.map\n");
  const bytes got = output("out");
  ASSERT_EQ(got.size(), sound.size());
  EXPECT_EQ(bytes(got.begin() + 2048, got.begin() + 52048), bytes(50000, 0));
  EXPECT_EQ(bytes(got.begin() + 52048, got.end()), bytes(sound.begin() + 52048, sound.end()));
  EXPECT_EQ(bytes(got.begin(), got.begin() + 2048), bytes(sound.begin(), sound.begin() + 2048));
  const std::vector<std::string> map = lines_of("lost.map", false);
  // In decimal the ranges are 2048 bytes known, 50000 lost from 2048 on, and 30000 known from
  // 52048 on. Together they cover all 82048 bytes.
  EXPECT_EQ(map, (std::vector<std::string>{"0x00000000     +               1", "0x00000000  0x00000800  +",
                                           "0x00000800  0x0000C350  -", "0x0000CB50  0x00007530  +"}));
  const std::vector<std::string> comments = lines_of("lost.map", true);
  EXPECT_EQ(comments.back(), "# entry 0 (A.DAT), no data file: missing");
}

TEST_F(Salvage, ARescueMapGivenOnTheCommandLineMarksItsRangesUnreadable) {
  bytes copy = read_file(at("B.DAT"));
  // Bytes 4096 to 6143 are the range the map below marks bad, 0x800 bytes from 0x1000. The copy is
  // a plain file that reads without an error, so just the map can tell that these bytes were never
  // rescued.
  std::fill(copy.begin() + 4096, copy.begin() + 6144, 0);
  write("B.DAT", copy);
  const std::string map = "0x00000000 + 1\n0x00000000 0x00001000 +\n0x00001000 0x00000800 -\n";
  write("b-rescue", bytes(map.begin(), map.end()));
  const program_result r = salvage({"--rescue-map", "B.DAT=b-rescue", "x.idx", "out"});
  EXPECT_EQ(r.status, 1) << r.err;
  // The count of lost bytes is left out of the comparison: the bad range lies in the encoded file,
  // and what it costs in the output depends on the encoding.
  ASSERT_NE(r.err.find(" not known, written as 0x00; map: out.map\n"), std::string::npos) << r.err;
  const std::vector<std::string> comments = lines_of("out.map", true);
  for (const std::string& line : comments) {
    if (line.rfind("# entry", 0) == 0) {
      EXPECT_EQ(line, "# entry 1 (B.DAT), " + opened_as("./B.DAT") + ": unreadable");
    }
  }
  // A file that is no mapfile is an error of its content, so it ends with status 1 and without the
  // usage hint, unlike a badly formed --rescue-map argument.
  const program_result not_a_map = salvage({"--rescue-map", "B.DAT=x.idx", "x.idx", "out"});
  EXPECT_EQ(not_a_map.status, 1);
  EXPECT_EQ(not_a_map.err, "honmon: x.idx: not a GNU ddrescue mapfile\n");
}

TEST_F(Salvage, RefusesToWriteOverAnInputOrTheOutput) {
  // In the first case OUTPUT is itself a data file. In the others OUTPUT is fine and the map is
  // what collides: with a data file, with the run's own output, and with the index.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"x.idx", "A.DAT"}, "refusing to overwrite an input file: A.DAT\n"},
      {{"--map", "B.DAT", "x.idx", "out"}, "refusing to overwrite an input file: B.DAT\n"},
      {{"--map", "out", "x.idx", "out"}, "refusing to overwrite an input file: out\n"},
      {{"--map", "x.idx", "x.idx", "out"}, "refusing to overwrite an input file: x.idx\n"},
  };
  for (const auto& c : cases) {
    const program_result r = salvage(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(read_file(at("A.DAT")), encode_data_file(contents[0], 16384)) << "the inputs are as they were";
  EXPECT_FALSE(exists("out")) << "an output the run made goes again when the map is refused";
  // A data file's mapfile beside it is an input too.
  write("B.DAT.map", bytes{'0', ' ', '+', '\n'});
  const program_result beside = salvage({"--map", "B.DAT.map", "x.idx", "out"});
  EXPECT_EQ(beside.status, 1);
  EXPECT_EQ(beside.err, "refusing to overwrite an input file: B.DAT.map\n");
  EXPECT_EQ(output("B.DAT.map"), (bytes{'0', ' ', '+', '\n'}));
}

// Status 2 with a hint at --help is for arguments that are wrong in themselves, status 1 for an
// index that is missing or is not one. An empty --map counts as a mistake and does not fall back
// to the default name, out.map.
TEST_F(Salvage, UsageErrorsAndAnIndexThatCannotBeRead) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"x.idx"}, 2, "honmon: salvage takes INDEX and OUTPUT\nTry 'honmon salvage --help'.\n"},
      {{"--retries", "-1", "x.idx", "out"}, 2,
       "honmon: --retries takes a whole number from 0 to 1000: -1\nTry 'honmon salvage --help'.\n"},
      {{"--rescue-map", "B.DAT", "x.idx", "out"}, 2,
       "honmon: --rescue-map takes FILE=MAP: B.DAT\nTry 'honmon salvage --help'.\n"},
      {{"--map", "", "x.idx", "out"}, 2, "honmon: empty --map\nTry 'honmon salvage --help'.\n"},
      {{"none.idx", "out"}, 1, "can't open: none.idx\n"},
      {{"A.DAT", "out"}, 1, "This is not a SSEDINFO file: A.DAT\n"},
  };
  for (const auto& c : cases) {
    const program_result r = salvage(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.front();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(exists("out"));
}

TEST_F(Salvage, DdrescuelogReadsTheMapAsAFinishedRescues) {
  if (std::system("ddrescuelog --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ddrescuelog (gddrescue)";
  std::filesystem::remove(at("B.DAT"));
  ASSERT_EQ(salvage({"x.idx", "out"}).status, 1);
  const program_result summary = run_program("/usr/bin/ddrescuelog", {"-t", at("out.map")});
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("current status: finished"), std::string::npos) << summary.out;
  // The 2048 bytes before the first entry and A.DAT's 50000 adjoin, so they count as one rescued
  // area of 52048 bytes.
  EXPECT_NE(summary.out.find("rescued:    52048 B,  in      1 area(s)"), std::string::npos) << summary.out;
  EXPECT_NE(summary.out.find("bad-sector:    30000 B,  in      1 area(s)"), std::string::npos) << summary.out;
}

TEST_F(Salvage, ADiscOf255FilesWithOneMissingKeepsTheOthers) {
  // Records of start = the entry's number and end 0, as a disc's may hold:
  // the index says nothing of where entries land, and an end before its
  // start tells no size at all.
  std::filesystem::create_directory(at("disc"));
  const bytes sound_disc = make_disc_set(at("disc"));
  ASSERT_FALSE(sound_disc.empty());
  const program_result whole = salvage({"disc/" + std::string(disc_index_name), "whole"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(output("whole"), sound_disc);
  // The files count from 1 and the entries from 0, so data100.dat belongs to entry 99.
  std::filesystem::remove(at("disc/data100.dat"));
  const program_result r = salvage({"disc/" + std::string(disc_index_name), "out"});
  EXPECT_EQ(r.status, 1);
  // Entry 99 has no size: it takes none, and every entry after it is
  // written right after the one before, its place not certain.
  const std::uint64_t page = 16 * 256;
  // Entry e holds 3000 + 17 * (e + 1) bytes. The 99 entries before the missing one therefore take
  // 3000 * 99 + 17 * (1 + ... + 99) = 381150 bytes, and with the 4096 in front of them entry 99
  // would start at 385246.
  const std::uint64_t before = page + 3000 * 99 + 17 * (99 * 100 / 2);
  const bytes got = output("out");
  ASSERT_EQ(got.size(), sound_disc.size() - (3000 + 17 * 100));
  EXPECT_EQ(bytes(got.begin(), got.begin() + static_cast<long>(before)),
            bytes(sound_disc.begin(), sound_disc.begin() + static_cast<long>(before)));
  // The later entries' bytes are all there, moved forward by the 4700 bytes of the missing file.
  // The map marks them as not known because of their place, not their content.
  EXPECT_EQ(bytes(got.begin() + static_cast<long>(before), got.end()),
            bytes(sound_disc.begin() + static_cast<long>(before + 3000 + 17 * 100), sound_disc.end()));
  // One range for each later entry, each named.
  std::vector<std::string> named;
  for (const std::string& line : lines_of("out.map", true)) {
    if (line.rfind("# entry", 0) == 0) named.push_back(line);
  }
  // Entries 100 to 254 make 155 lines. Entry 99 has no line, since it takes up no range of the
  // output.
  ASSERT_EQ(named.size(), 155u);
  EXPECT_EQ(named.front(), "# entry 100 (DATA101.DAT), " + opened_as("disc/data101.dat") + ": unplaced");
  EXPECT_EQ(named.back(), "# entry 254 (DATA255.DAT), " + opened_as("disc/data255.dat") + ": unplaced");
  const std::vector<std::string> map = lines_of("out.map", false);
  // Row 0 is the status line and row 1 the known bytes up to the gap, so row 2 is entry 100 alone,
  // 4717 bytes. Adjoining unplaced entries stay separate ranges.
  EXPECT_EQ(map[2], "0x" + hex8(before) + "  0x" + hex8(3000 + 17 * 101) + "  -");
}

TEST_F(Salvage, AnUnreadableSectorLosesOnlyWhatItHeld) {
  HONMON_SKIP_UNLESS_FAULT_FS();
  std::filesystem::create_directory(at("disc"));
  for (const char* name : {"x.idx", "A.DAT", "B.DAT"}) {
    std::filesystem::copy_file(at(name), at(std::string("disc/") + name));
  }
  // The sector in the middle of A.DAT's second block.
  const bytes data = read_file(at("A.DAT"));
  const auto block_at = [&](std::size_t b) { return load_be32(&data[data_header_size + block_table_entry_size * b]); };
  // Halfway between the offsets of blocks 1 and 2, counted from 0, rounded down to a multiple of
  // 2048. Offsets of 9000 and 17000, for example, give 13000 and then 12288. The order of the
  // divisions does the rounding.
  const std::uint64_t sector = (block_at(1) + block_at(2)) / 2 / 2048 * 2048;
  fault_fs disc(at("disc"), {"eio A.DAT " + std::to_string(sector) + " " + std::to_string(sector + 2048)});
  ASSERT_TRUE(disc.mounted());
  const program_result r = salvage({disc / "x.idx", "out"});
  EXPECT_EQ(r.status, 1);
  const bytes got = output("out");
  ASSERT_EQ(got.size(), sound.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < got.size(); ++i) differing += got[i] != sound[i];
  // Some bytes must differ, or the fault never reached the run; fewer than 16384 means that less
  // than one whole decoded block was lost.
  EXPECT_GT(differing, 0u);
  EXPECT_LT(differing, 16384u);
  // Every byte the map calls known is the conversion's.
  std::uint64_t at_byte = 0;
  for (const std::string& line : lines_of("out.map", false)) {
    unsigned long long pos = 0;
    unsigned long long size = 0;
    char status = 0;
    // The status line has a "+" where a range has its size, so it yields one value instead of
    // three and is skipped.
    if (std::sscanf(line.c_str(), "0x%llX 0x%llX %c", &pos, &size, &status) != 3) continue;
    // Each range must start where the one before it ended. With the check of the total after the
    // loop, this proves that the map covers the output without a gap or an overlap.
    EXPECT_EQ(pos, at_byte);
    // The status is part of the loop's condition, so a range not marked "+" is not compared but
    // still moves the position on.
    for (std::uint64_t i = pos; status == '+' && i < pos + size; ++i) {
      ASSERT_EQ(got[i], sound[i]) << i;
    }
    at_byte = pos + size;
  }
  EXPECT_EQ(at_byte, sound.size());
}

}  // namespace
}  // namespace honmon::testing
