// Whole conversions with the real binary: the directory page, the data
// stage, and what the output holds when a run fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "content/dictionary_text.hpp"
#include <honmon/format.hpp>

#include "support/converter_fixture.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

using Convert = ConverterTest;
using bytes = std::vector<std::uint8_t>;

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bytes directory_page(const std::vector<bytes>& records, std::size_t total_records = directory_page_records) {
  bytes page(directory_record_size * total_records, 0);
  page[1] = static_cast<std::uint8_t>(records.size());
  std::size_t at = directory_record_size;
  for (const auto& r : records) {
    std::copy(r.begin(), r.end(), page.begin() + static_cast<long>(at));
    at += directory_record_size;
  }
  return page;
}

TEST_F(Convert, ThreeEntriesWithTheMiddleOneNotLive) {
  const bytes first = text("first entry's words\n"), third = text("the third entry\n");
  write_data("ONE", first);
  write_data("THREE", third);
  write_index({live("ONE", 0x800, 0x814), not_live("TWO"), live("THREE", 0x814, 0x824)});
  const auto r = convert();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "  0  ONE\n  1  TWO\n  2  THREE\nopening " + opened_as("./ONE") + "\nopening " +
                       opened_as("./THREE") + "\n");
  EXPECT_EQ(r.err, "");
  const bytes rec0 = {0, 0, 0, 0, 0x08, 0x00, 0, 0, 0, 0x14, 0, 0, 0, 0, 0, 0};
  const bytes rec2 = {0, 0, 0, 0, 0x08, 0x14, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(output(), concat({directory_page({rec0, rec2}), first, third}));
}

TEST_F(Convert, AnExistingLargerOutputIsReplacedNotOverwrittenInPlace) {
  // An earlier, longer output leaves no tail behind the new one.
  write_data("ONE", text("new content\n"));
  write_index({live("ONE", 0x800, 0x80C)});
  write("out", bytes(10000, 0xEE));
  const auto r = convert();
  EXPECT_EQ(r.status, 0) << r.err;
  const bytes rec = {0, 0, 0, 0, 0x08, 0x00, 0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(output() == concat({directory_page({rec}), text("new content\n")}));
}

TEST_F(Convert, DirectoryRecordsCopyKindStartLengthAndAttributes) {
  write_data("D", text("xy"));
  index_record worked = live("D", 5, 9);
  worked.kind = 0x71;
  worked.attributes = {0xC1, 0xC2, 0xC3, 0xC4};
  index_record wraps = live("D", 0x10, 0x08);
  write_index({worked, wraps});
  const auto r = convert();
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = output();
  EXPECT_EQ(bytes(out.begin() + 16, out.begin() + 32),
            (bytes{0x71, 0, 0, 0, 0, 5, 0, 0, 0, 4, 0xC1, 0xC2, 0xC3, 0xC4, 0, 0}));
  EXPECT_EQ(bytes(out.begin() + 38, out.begin() + 42), (bytes{0xFF, 0xFF, 0xFF, 0xF8}));
  // The same data file twice: decoded once for each entry.
  EXPECT_EQ(bytes(out.begin() + 2048, out.end()), text("xyxy"));
  EXPECT_EQ(r.out, "  0  D\n  1  D\nopening " + opened_as("./D") + "\nopening " + opened_as("./D") + "\n");
}

TEST_F(Convert, PastOneHundredTwentySevenLiveEntriesThePageGrows) {
  // Around the edge of the page: room for 127 live records beside the
  // header record, then 16 bytes more for each.
  const std::pair<std::size_t, std::size_t> cases[] = {{126, 2048}, {127, 2048}, {128, 2064}, {129, 2080}};
  write_data("D", text("ab"));
  const bytes record = {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  for (const auto& [live_count, page_size] : cases) {
    write_index(std::vector<index_record>(live_count, live("D")));
    const auto r = convert();
    ASSERT_EQ(r.status, 0) << live_count << ": " << r.err;
    bytes expected = directory_page(std::vector<bytes>(live_count, record), page_size / directory_record_size);
    for (std::size_t i = 0; i < live_count; ++i) expected.insert(expected.end(), {'a', 'b'});
    EXPECT_TRUE(output() == expected) << live_count;
  }
}

TEST_F(Convert, AMissingDataFileKeepsWhatCameBefore) {
  write_data("A", text("kept bytes"));
  write_index({live("A"), live("Lost"), live("A")});
  const auto r = convert();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "  0  A\n  1  Lost\n  2  A\nopening " + opened_as("./A") + "\n");
  EXPECT_EQ(r.err, "can't open: Lost\n");
  const auto out = output();
  EXPECT_EQ(bytes(out.begin() + 2048, out.end()), text("kept bytes"));
}

TEST_F(Convert, ADataFileWithTheWrongMagicFailsAfterItsOpeningLine) {
  write("BAD", text("SSEDDATX and more bytes than a header holds, easily over sixty-four bytes long"));
  write_index({live("bad")});
  const auto r = convert();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "  0  bad\nopening " + opened_as("./BAD") + "\n");
  EXPECT_EQ(r.err, "This is not a SSEDDATA file.\n");
  EXPECT_EQ(output().size(), 2048u);
}

TEST_F(Convert, ATruncatedDataFileNamesThePathThatOpened) {
  auto data = encode_data_file(dictionary_text(1, 20000), 4096);
  data.resize(data.size() - 10);
  std::filesystem::create_directory(dir.path() / "set");
  write("set/data.bin", data);
  write_index({live("DATA.BIN")}, "set/x.idx");
  const auto r = convert("set/x.idx", "out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "  0  DATA.BIN\nopening " + opened_as("set/data.bin") + "\n");
  EXPECT_EQ(r.err, "can't read: " + opened_as("set/data.bin") + "\n");
  // The four whole blocks before the damaged last one are kept.
  const auto expected = dictionary_text(1, 16384);
  const auto out = output();
  EXPECT_EQ(bytes(out.begin() + 2048, out.end()), expected);
}

TEST_F(Convert, AFullDiskIsAWriteFailure) {
  HONMON_SKIP_UNLESS_POSIX("/dev/full");
  write_data("A", dictionary_text(2, 100000));
  write_index({live("A")});
  const auto r = convert("x.idx", "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't write: /dev/full\n");
}

// Every way of naming an input as the output is refused, changing nothing:
// the index, a data file, under another spelling, through a hard or a
// symbolic link; and a later data file of a set whose run would end at an
// earlier missing one.
TEST_F(Convert, NeverOverwritesAnInput) {
  // Two sets side by side: x.idx, whole; y.idx, whose B is missing.
  write_data("DATA", dictionary_text(3, 5000));
  write_index({live("data")});
  write_data("A", text("first"));
  write_data("C", text("kept"));
  write_index({live("A"), live("B"), live("C")}, "y.idx");
  std::filesystem::create_hard_link(at("x.idx"), at("hard.idx"));
  std::filesystem::create_hard_link(at("C"), at("hard"));
  struct overwrite_case {
    const char* index;
    const char* target;
  };
  std::vector<overwrite_case> cases = {
      {"x.idx", "x.idx"}, {"x.idx", "DATA"}, {"x.idx", "./DATA"}, {"x.idx", "hard.idx"},
      {"y.idx", "C"},     {"y.idx", "c"},    {"y.idx", "./C"},    {"y.idx", "hard"},
  };
  // Making a symbolic link on Windows takes a privilege.
  if (!on_windows) {
    std::filesystem::create_symlink("DATA", at("link"));
    std::filesystem::create_symlink("C", at("soft"));
    cases.push_back({"x.idx", "link"});
    cases.push_back({"y.idx", "soft"});
  }
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> names_before = listing();
  std::vector<bytes> contents_before;
  for (const std::string& name : names_before) contents_before.push_back(output(name));
  for (const overwrite_case& c : cases) {
    const std::string what = std::string(c.index) + " into " + c.target;
    const auto r = convert(c.index, c.target);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, std::string("refusing to overwrite an input file: ") + c.target + "\n") << what;
    EXPECT_EQ(listing(), names_before) << what << ": a file was made or removed";
    for (std::size_t i = 0; i < names_before.size(); ++i) {
      EXPECT_EQ(output(names_before[i]), contents_before[i]) << what << ": " << names_before[i] << " changed";
    }
  }
}

TEST_F(Convert, RefusesAnOutputThatTheCaseSearchWouldTakeForADataFile) {
  // Beside the data files, an output named like a live entry in any case
  // would be opened in place of its data file, by this run and every later
  // one: it is refused before anything is created.
  write_data("data", text("content"));
  write_index({live("DATA"), not_live("SPARE")});
  std::filesystem::create_directory(dir.path() / "sub");
  for (const char* target : {"DATA", "Data", "./dATA", "sub/../DATA"}) {
    const auto r = convert("x.idx", target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.out, "") << target;
    EXPECT_EQ(r.err, std::string("refusing to overwrite an input file: ") + target + "\n");
    // Nothing beside the index, the data file and the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << target;
  }
  // The same name elsewhere, or a name that is not live, shadows nothing.
  EXPECT_EQ(convert("x.idx", "sub/DATA").status, 0);
  EXPECT_EQ(convert("x.idx", "SPARE").status, 0);
}

TEST_F(Convert, RoundTripsPackedContentWithNamesInAnotherCaseOnDisk) {
  const bytes a = dictionary_text(10, 300000), b = dictionary_text(11, 4097), c = dictionary_text(12, 70000);
  write("a.txt", a);
  write("b.txt", b);
  write("c.txt", c);
  std::filesystem::create_directory(dir.path() / "disc");
  const auto packed = run_program(packer_path(), {"--index", at("disc/DICT.IDX"), "HONMON1=" + at("a.txt"),
                                                  "Honmon2=" + at("b.txt"), "--start", "0",
                                                  "UNUSED=" + at("b.txt"), "HONMON3=" + at("c.txt")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::filesystem::rename(dir.path() / "disc/HONMON1", dir.path() / "disc/honmon1");
  std::filesystem::rename(dir.path() / "disc/Honmon2", dir.path() / "disc/hOnMoN2");
  const auto r = convert("disc/DICT.IDX", "out");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "  0  HONMON1\n  1  Honmon2\n  2  UNUSED\n  3  HONMON3\n"
                   "opening " + opened_as("disc/honmon1") + "\nopening " + opened_as("disc/hOnMoN2") +
                   "\nopening " + opened_as("disc/HONMON3") + "\n");
  const auto out = output();
  ASSERT_EQ(out.size(), 2048 + a.size() + b.size() + c.size());
  EXPECT_TRUE(bytes(out.begin() + 2048, out.end()) == concat({a, b, c}));
  EXPECT_EQ(out[1], 3);
}

}  // namespace
}  // namespace honmon::testing
