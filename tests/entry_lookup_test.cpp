// honmon extract's ENTRY operands: names compared as the case search
// compares them, shell patterns, and the entries a list of them names.

#include <gtest/gtest.h>

#include <stdexcept>

#include "entry_lookup.hpp"
#include "support/converter_fixture.hpp"

namespace honmon::tool {
namespace {

TEST(EntryLookup, ShellPatternsMatchWholeNamesInAnyAsciiLetterCase) {
  struct case_ {
    const char* pattern;
    const char* name;
    bool matches;
  };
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
  EXPECT_EQ(entries_named(entries, {"st*", "0", "stars.dat", "3"}), (std::vector<std::size_t>{1, 3, 0}));
  // A stored name that looks like a pattern is that entry.
  EXPECT_EQ(entries_named(entries, {"*.dat"}), (std::vector<std::size_t>{4}));
  EXPECT_EQ(entries_named(entries, {"*.DA?"}), (std::vector<std::size_t>{0, 1, 3, 4}));
  struct refused {
    std::vector<std::string> wanted;
    std::string line;
  };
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
