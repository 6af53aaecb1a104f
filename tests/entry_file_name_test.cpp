/*
 * Checks how entry_file_name turns an entry number and a stored name of arbitrary bytes into a
 * file name: the number, a hyphen, then the name with troublesome bytes written as "%XX". A table
 * pins exact results, a sweep over all byte values checks that names can be decoded and never
 * collide, and real files are created and listed. The C call is then held to the same names and to
 * its buffer rule.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <honmon/honmon.h>
#include <honmon/honmon.hpp>

#include "location/portable_names.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

TEST(EntryFileName, NumbersTheEntryAndWritesUnsafeBytesVisibly) {
  struct name_case {
    std::size_t number;
    // A std::string rather than a char pointer, so that a stored name can contain a zero byte.
    std::string stored;
    const char* expected;
  };
  // Only a final dot or space is escaped: in "name. " the space becomes %20 and the dot, no longer
  // last, stays. Escaping '%' itself keeps a stored "%2F" apart from a stored "/". Bytes from 0x80
  // up pass unchanged, but 0x5C is escaped even after 0x95, because the work is done on bytes, not
  // characters.
  const name_case cases[] = {
      {12, "HONMON.DAT", "012-HONMON.DAT"},
      {0, "a", "000-a"},
      {254, "x", "254-x"},
      {1000, "x", "1000-x"},
      {7, "", "007-"},
      {7, ".", "007-%2E"},
      {7, "..", "007-.%2E"},
      {7, "name. ", "007-name.%20"},
      {7, " lead", "007- lead"},
      {7, "a/b\\c", "007-a%2Fb%5Cc"},
      {7, "<>:\"|?*", "007-%3C%3E%3A%22%7C%3F%2A"},
      {7, "50%", "007-50%25"},
      {7, "%2F", "007-%252F"},
      {7, std::string("a\0b", 3), "007-a%00b"},
      {7, "\x1B]0;title\x07", "007-%1B]0;title%07"},
      {7, "\x7F\x1F\x01", "007-%7F%1F%01"},
      {7, "CON", "007-CON"},
      {7, "\x95\x5C\xE6\x97\xA5", "007-\x95%5C\xE6\x97\xA5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_file_name(c.number, c.stored), c.expected) << c.number << " " << c.stored;
  }
}

// The stored name read back from a file name: every "%XX" is the byte XX.
std::string read_back(const std::string& file_name) {
  std::string name;
  // The number has no hyphen, so the first one is the separator and later ones belong to the name.
  for (std::size_t at = file_name.find('-') + 1; at < file_name.size(); ++at) {
    if (file_name[at] == '%') {
      name += static_cast<char>(std::stoi(file_name.substr(at + 1, 2), nullptr, 16));
      // Two digits here and the loop's own step make three, the length of "%2F".
      at += 2;
    } else {
      name += file_name[at];
    }
  }
  return name;
}

TEST(EntryFileName, EveryByteGivesANameThatStandsOnBothSystemsAndReadsBack) {
  // The set matters: "xx" is built twice, and a repeat would fail the uniqueness check below. It
  // leaves 767 names.
  std::set<std::string> stored_names;
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    stored_names.insert(std::string{c});
    stored_names.insert(std::string{c, 'x'});
    stored_names.insert(std::string{'x', c});
  }
  std::set<std::string> made;
  for (const std::string& stored : stored_names) {
    const std::string name = entry_file_name(3, stored);
    SCOPED_TRACE(name);
    // The explicit length 10 brings the zero byte into the search set.
    EXPECT_EQ(name.find_first_of(std::string("/\\:*?\"<>|\0", 10)), std::string::npos);
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters.
    for (char c : name) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
    EXPECT_TRUE(reads_back_everywhere(name));
    EXPECT_EQ(read_back(name), stored);
    EXPECT_TRUE(made.insert(name).second);
  }
  for (const char* device : {"CON", "nul.txt", "AUX .dat", "com1", "LPT9.x", "PRN"}) {
    EXPECT_FALSE(names_a_windows_device(entry_file_name(1, device))) << device;
  }
}

TEST(EntryFileName, TheNamesOfAsciiBytesCreateFilesThatListUnderTheSameName) {
  testing::temp_dir dir;
  std::set<std::string> expected;
  for (int byte = 1; byte < 0x80; ++byte) {
    // A different number for each byte keeps names such as "nA" and "na" apart on file systems
    // that ignore case.
    const std::string name = entry_file_name(static_cast<std::size_t>(byte), std::string{'n', static_cast<char>(byte)});
    expected.insert(name);
    std::ofstream(std::filesystem::path(dir.path()) / name) << byte;
  }
  std::set<std::string> listed;
  for (const auto& item : std::filesystem::directory_iterator(dir.path())) listed.insert(item.path().filename().string());
  EXPECT_EQ(listed, expected);
}

TEST(EntryFileName, TheCCallGivesTheSameNameAndWritesOnlyWhatFits) {
  char buffer[HONMON_ENTRY_FILE_NAME_SIZE];
  // Each '/' grows to three characters, the most a stored byte can take, so this tests the buffer
  // constant at its limit.
  const std::string longest(index_name_size, '/');
  ASSERT_EQ(honmon_entry_file_name(254, longest.c_str(), buffer, sizeof buffer), entry_file_name(254, longest).size());
  EXPECT_EQ(std::string(buffer), entry_file_name(254, longest));

  char small[5] = "keep";
  // The result is the full length without the terminator. "012-ab" needs 7 bytes and "012-a" needs
  // 6, so neither fits in 5 and the buffer keeps its text; "012-" with its terminator fits
  // exactly.
  EXPECT_EQ(honmon_entry_file_name(12, "ab", small, sizeof small), 6u);
  EXPECT_STREQ(small, "keep");
  EXPECT_EQ(honmon_entry_file_name(12, "a", small, sizeof small), 5u);
  EXPECT_STREQ(small, "keep");
  EXPECT_EQ(honmon_entry_file_name(12, nullptr, small, sizeof small), 4u);
  EXPECT_STREQ(small, "012-");
}

}  // namespace
}  // namespace honmon
