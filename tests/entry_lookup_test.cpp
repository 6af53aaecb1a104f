// honmon extract's ENTRY operands: numbers, names compared as the case
// search compares them (ambiguous ones, ones not live), shell patterns, and
// the entries a list of them names.

#include <gtest/gtest.h>

#include <stdexcept>

#include "entry_lookup.hpp"
#include "support/converter_fixture.hpp"

namespace honmon::tool {
namespace {

// Builds an entry from the two things the lookup tests vary. A start of 0 stands for an entry that
// is not live; live ones can all share 0x800 because these cases look at names and liveness, not
// at ranges.
index_entry entry(const std::string& name, bool live) {
  index_entry e;
  e.name = name;
  e.start = live ? 0x800 : 0;
  return e;
}

TEST(EntryLookup, ANumberOrOneLiveEntrysNameInAnyAsciiCase) {
  // An entry's number is its position here, from Alpha at 0 to the accented name at 7, and the
  // expected numbers and messages below rest on that order and on the count of 8. The entry named
  // 9 sits at 4: with only 8 entries, 9 is no valid number and falls back to the name.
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
    // Both outcomes are checked: a call that returns where a message was expected fails on the
    // first comparison, and one that throws where a number was expected fails because its message
    // is not empty. Only std::runtime_error is caught, so a std::out_of_range from a number
    // conversion would fail the test too.
    try {
      const std::size_t number = entry_named(entries, c.wanted);
      EXPECT_EQ(c.why, "") << "[" << c.wanted << "] named entry " << number;
      EXPECT_EQ(number, c.number) << "[" << c.wanted << "]";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.why) << "[" << c.wanted << "]";
    }
  }
}

TEST(EntryLookup, ShellPatternsMatchWholeNamesInAnyAsciiLetterCase) {
  struct case_ {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // In "*A*B" against xAyBzb the second star must reach past the first B, since the pattern has to
  // end where the name ends. A ] right after the opening bracket belongs to the set, a [ never
  // closed stands for itself, and a backslash makes the star literal. A ? takes one byte, so it
  // can't cover the two bytes C3 A9. That name is written as two literals because the hex escape
  // would otherwise take in the c.
  const case_ cases[] = {
      {"ST*", "STARS.DAT", true},      {"st*", "Stars.dat", true},     {"ST*", "BINDING.DAT", false},
      {"*.DAT", "type.dat", true},     {"*.DAT", "TYPE.DATA", false},  {"?.DAT", "A.DAT", true},
      {"?.DAT", "AB.DAT", false},      {"*A*B", "xAyBzb", true},       {"*A*B", "xAyBzc", false},
      {"[a-c]*", "Bx", true},          {"[!a-c]*", "bx", false},       {"[^a-c]*", "dx", true},
      {"[]x]", "]", true},             {"[", "[", true},               {"a\\*", "a*", true},
      {"a\\*", "ab", false},           {"*", "", true},                {"", "", true},
      {"a", "", false},                {"**", "anything", true},       {"a?c", "a\xC3\xA9" "c", false},
  };
  for (const case_& c : cases) {
    EXPECT_EQ(matches_name_pattern(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
  }
  EXPECT_TRUE(is_name_pattern("ST*"));
  EXPECT_TRUE(is_name_pattern("[AB]"));
  EXPECT_FALSE(is_name_pattern("STARS.DAT"));
  EXPECT_TRUE(same_name("Stars.Dat", "STARS.DAT"));
  // Equal up to the shorter length is not enough: the second name lacks the last letter.
  EXPECT_FALSE(same_name("STARS.DAT", "STARS.DA"));
}

TEST(EntryLookup, EntriesAreNamedInTheOrderGivenEachOnce) {
  using testing::live;
  using testing::not_live;
  std::vector<index_entry> entries;
  for (const index_record& r : {live("BINDING.DAT"), live("STARS.DAT"), not_live("STALE.DAT"), live("STORY.DAT"),
                                live("*.DAT")}) {
    index_entry e;
    e.start = r.start;
    e.name = r.name;
    entries.push_back(e);
  }
  // st* gives 1 and 3, passing over STALE.DAT at 2, which is not live; 0 adds 0; stars.dat and 3
  // name entries already listed and add nothing.
  EXPECT_EQ(entries_named(entries, {"st*", "0", "stars.dat", "3"}), (std::vector<std::size_t>{1, 3, 0}));
  // A stored name that looks like a pattern is that entry.
  EXPECT_EQ(entries_named(entries, {"*.dat"}), (std::vector<std::size_t>{4}));
  // No entry has this name, so it works as a pattern and gives the live matches in index order,
  // among them entry 4, whose own star is plain text here.
  EXPECT_EQ(entries_named(entries, {"*.DA?"}), (std::vector<std::size_t>{0, 1, 3, 4}));
  struct refused {
    std::vector<std::string> wanted;
    std::string line;
  };
  // One operand that names nothing refuses the whole list, even after a good one such as 0. A
  // pattern that fits only STALE.DAT counts as matching nothing, while its exact name is reported
  // as not live.
  for (const refused& r : {refused{{"0", "Z*"}, "no live entry matches Z*"},
                           refused{{"STAL?.DAT"}, "no live entry matches STAL?.DAT"},
                           refused{{"stale.dat"}, "entry 2 (STALE.DAT) is not live: it has no data"},
                           refused{{"9"}, "no entry 9: the index has 5"}}) {
    try {
      (void)entries_named(entries, r.wanted);
      ADD_FAILURE() << r.line;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), r.line);
    }
  }
}

}  // namespace
}  // namespace honmon::tool
