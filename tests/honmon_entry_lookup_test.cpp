// Which entry honmon's ENTRY operand names, as a table: numbers, stored
// names in any ASCII letter case, names that more than one live entry has,
// entries that are not live, and operands that name nothing.

#include <gtest/gtest.h>

#include <stdexcept>

#include "entry_lookup.hpp"

namespace honmon::tool {
namespace {

index_entry entry(const std::string& name, bool live) {
  index_entry e;
  e.name = name;
  e.start = live ? 0x800 : 0;
  return e;
}

TEST(EntryLookup, ANumberOrOneLiveEntrysNameInAnyAsciiCase) {
  const std::vector<index_entry> entries{entry("Alpha", true),  entry("b", true),      entry("B", true),
                                         entry("GONE", false),  entry("9", true),      entry("x.dat", false),
                                         entry("X.DAT", true),  entry("\xE9t\xE9", true)};
  struct case_ {
    std::string wanted;
    std::size_t number;  // the entry, when `why` is empty
    std::string why;
  };
  const std::vector<case_> cases{
      {"0", 0, ""},
      {"00", 0, ""},
      {"000000002", 2, ""},
      {"alpha", 0, ""},
      {"ALPHA", 0, ""},
      {"aLpHa", 0, ""},
      // A number counts before a name; past the last entry, the name.
      {"1", 1, ""},
      {"9", 4, ""},
      // A name that a live entry and one not live share: the live one.
      {"x.dat", 6, ""},
      {"b", 0, "the name b is ambiguous: entries 1, 2; give a number"},
      {"3", 0, "entry 3 (GONE) is not live: it has no data"},
      {"gone", 0, "entry 3 (GONE) is not live: it has no data"},
      {"5", 0, "entry 5 (x.dat) is not live: it has no data"},
      {"10", 0, "no entry 10: the index has 8"},
      {"999999999", 0, "no entry 999999999: the index has 8"},
      // Ten digits and more are no number (and no overflow).
      {"0000000001", 0, "no entry named 0000000001"},
      {"12345678901234567890", 0, "no entry named 12345678901234567890"},
      {"99999999999999999999999999", 0, "no entry named 99999999999999999999999999"},
      // Only ASCII letters have a case.
      {"\xC9T\xC9", 0, "no entry named \xC9T\xC9"},
      {"\xE9T\xE9", 7, ""},
      {"alph", 0, "no entry named alph"},
      {"alpha ", 0, "no entry named alpha "},
      {"-1", 0, "no entry named -1"},
      {"+1", 0, "no entry named +1"},
      {"", 0, "no entry named "},
  };
  for (const case_& c : cases) {
    try {
      const std::size_t number = entry_named(entries, c.wanted);
      EXPECT_EQ(c.why, "") << "[" << c.wanted << "] named entry " << number;
      EXPECT_EQ(number, c.number) << "[" << c.wanted << "]";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.why) << "[" << c.wanted << "]";
    }
  }
}

}  // namespace
}  // namespace honmon::tool
