// The converter's command line and index stage, run as a user runs it.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/converter_fixture.hpp"

namespace honmon::testing {
namespace {

using Cli = ConverterTest;

std::vector<std::uint8_t> zeros(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

// Counts direct children of the folder, subfolders included but not their contents; the
// default-constructed iterator marks the end.
bool folder_holds_only(const temp_dir& dir, std::size_t count) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                std::filesystem::directory_iterator())) == count;
}

TEST_F(Cli, FewerThanTwoOperandsPrintsTheUsageLine) {
  // No operand, then one: both fall short of the two required. The usage line must begin with the
  // argv[0] given here.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"x.idx"}}) {
    run_options options;
    options.argv0 = "conv";
    const auto r = convert(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "conv <file.idx> HONMON\n");
  }
  EXPECT_TRUE(folder_holds_only(dir, 0));
}

TEST_F(Cli, ExtraOperandsAreIgnored) {
  write_index({});
  const auto r = convert(std::vector<std::string>{"x.idx", "out", "extra", "more"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(exists("extra"));
  // With no live entry the count in byte 1 stays 0 too, so the page is 128 records of 16 zero
  // bytes.
  EXPECT_EQ(output(), zeros(2048));
}

TEST_F(Cli, AMissingIndexCannotBeOpened) {
  const auto r = convert("missing.idx", "out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't open: missing.idx\n");
  EXPECT_FALSE(exists("out"));
}

TEST_F(Cli, ADirectoryIsNoIndexFile) {
  std::filesystem::create_directory(dir.path() / "sub");
  const auto r = convert("sub", "out");
  EXPECT_EQ(r.err, "can't open: sub\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Cli, WrongMagicOrShortHeaderIsNotAnIndex) {
  auto seven_right = assemble_index({live("A")});
  // Index 7 is the last byte of the eight-byte magic, so a check that compared only the first
  // seven would accept this file.
  seven_right[7] = 'X';
  auto short_header = assemble_index({});
  // Records start at byte 128, so 127 leaves the header one byte short while its magic is still
  // intact.
  short_header.resize(127);
  for (const auto& bytes : {seven_right, short_header, std::vector<std::uint8_t>{}}) {
    write("x.idx", bytes);
    const auto r = convert();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "This is not a SSEDINFO file: x.idx\n");
    EXPECT_FALSE(exists("out"));
  }
}

TEST_F(Cli, AnOutputThatCannotBeCreatedFailsBeforeTheListing) {
  // The index is valid, so an empty standard output shows that the output is opened before any
  // entry is listed.
  write_index({not_live("A")});
  const auto r = convert("x.idx", "no/such/dir/out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "can't open: no/such/dir/out\n");
}

TEST_F(Cli, AnEmptyIndexListsNothingAndWritesAnEmptyDirectoryPage) {
  write_index({});
  const auto r = convert();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(output(), zeros(2048));
}

TEST_F(Cli, ListsEveryEntryInThreeColumns) {
  std::vector<index_record> records;
  for (int i = 0; i < 255; ++i) records.push_back(not_live(std::string("E").append(std::to_string(i))));
  // An empty name keeps its number and both separating spaces, giving "  1  " and a newline.
  records[1].name = "";
  write_index(records);
  const auto r = convert();
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  char line[64];
  for (int i = 0; i < 255; ++i) {
    // The number is padded to three columns: 9 gives "  9", 10 gives " 10" and 254 fills the
    // field.
    std::snprintf(line, sizeof line, "%3d  %s\n", i, records[static_cast<std::size_t>(i)].name.c_str());
    expected += line;
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_NE(r.out.find("  0  E0\n  1  \n"), std::string::npos);
  EXPECT_NE(r.out.find("  9  E9\n 10  E10\n"), std::string::npos);
  EXPECT_NE(r.out.find(" 99  E99\n100  E100\n"), std::string::npos);
  EXPECT_NE(r.out.find("254  E254\n"), std::string::npos);
}

TEST_F(Cli, ANameBeginningWithNulIsListedEmpty) {
  auto bytes = assemble_index({not_live("ZZZ")});
  // The first record starts at 128 and its name at offset 17, so this clears byte 145, the first
  // Z. The two left after it must not be printed.
  bytes[128 + 17] = 0;
  write("x.idx", bytes);
  EXPECT_EQ(convert().out, "  0  \n");
}

TEST_F(Cli, AnIndexEndingInsideARecordListsOnlyWholeRecords) {
  auto bytes = assemble_index({not_live("A"), not_live("B"), not_live("C")});
  // 128 + 96 + 20 = 244 of 272 bytes: two whole records and 20 bytes of the third. Its name byte,
  // at 241, survives the cut, yet C must not be listed.
  bytes.resize(128 + 48 * 2 + 20);
  write("x.idx", bytes);
  const auto r = convert();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "  0  A\n  1  B\n");
  EXPECT_EQ(r.err, "can't read: x.idx\n");
  // The output is created before the records are read, so it exists even though the run fails.
  EXPECT_TRUE(exists("out"));
}

}  // namespace
}  // namespace honmon::testing
