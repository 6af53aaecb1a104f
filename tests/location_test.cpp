#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include <honmon/honmon.hpp>

#include "location/ascii_case.hpp"
#include "location/open_any_case.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using testing::temp_dir;

TEST(DirOfPath, FollowsTheRulesForEveryKindOfPath) {
  // The path, its directory on POSIX, and on Windows, where both separators
  // count alike and a root (a drive, "\", a share, "\\?\" or "\\.\") stays
  // whole, so that a name joined to it is never a share or a device.
  struct path_case {
    const char* path;
    const char* posix;
    const char* windows;
  };
  const path_case cases[] = {
      {"", ".", "."},
      {"file.idx", ".", "."},
      {"dict/file.idx", "dict", "dict"},
      {"/file.idx", "/", "/"},
      {"../x.idx", "..", ".."},
      {"a/b/", "a", "a"},
      {"dir/", ".", "."},
      {"a//b", "a/", "a/"},
      {"a/b\\c.idx", "a", "a/b"},
      {"C:\\x\\f.idx", "C:\\x", "C:\\x"},
      {"dir\\", "dir", "dir"},
      {"\\f.idx", "/", "\\"},
      {"..\\", "..", ".."},
      {"/", "/", "/"},
      {".", ".", "."},
      {"./", ".", "."},
      {"..", ".", "."},
      {"../", ".", "."},
      {"C:dict.idx", ".", "C:"},
      {"C:sub\\dict.idx", "C:sub", "C:sub"},
      {"C:\\dict.idx", "C:", "C:\\"},
      {"C:/dict.idx", "C:", "C:/"},
      {"\\\\?\\C:\\set\\dict.idx", "\\\\?\\C:\\set", "\\\\?\\C:\\set"},
      {"\\\\?\\C:\\dict.idx", "\\\\?\\C:", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\set/dict.idx", "\\\\?\\C:\\set", "\\\\?\\C:\\"},  // "/" is a name's byte there
      {"\\\\?\\UNC\\server\\share\\dict.idx", "\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\.\\C:\\dict.idx", "\\\\.\\C:", "\\\\.\\C:\\"},
      {"\\\\server\\share\\set\\dict.idx", "\\\\server\\share\\set", "\\\\server\\share\\set"},
      {"\\\\server\\share\\dict.idx", "\\\\server\\share", "\\\\server\\share\\"},
      {"//server/share/dict.idx", "//server/share", "//server/share/"},
  };
  for (const auto& [path, posix, windows] : cases) {
    EXPECT_EQ(dir_of_path(path), testing::on_windows ? windows : posix) << path;
  }
}

TEST(DirOfPath, ExaminesTheWholePath) {
  // However long the path, its last separator counts, and only one trailing
  // slash goes.
  const std::string a300(300, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {a300 + "/b", a300},
      {"x/" + a300 + "/c", "x/" + a300},
      {a300 + "bc/d", a300 + "bc"},
      {a300 + "b/", "."},
      {"a/" + a300 + "/", "a"},
      {"a/b//", "a/b"},
      {std::string(300, 'x'), "."},
      {std::string(100, 'a') + "/" + std::string(300, 'b') + "/c.idx",
       std::string(100, 'a') + "/" + std::string(300, 'b')},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(dir_of_path(path), expected) << path.size();
}

TEST(PathInDirectory, JoinsWithTheSystemsSeparatorAndNeverMakesAShare) {
  // The directory, the name, the path on POSIX and on Windows.
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"dict", "A.DAT", "dict/A.DAT", "dict\\A.DAT"},
      {".", "A.DAT", "./A.DAT", ".\\A.DAT"},
      {"/", "A.DAT", "//A.DAT", "/A.DAT"},
      {"\\", "A.DAT", "\\/A.DAT", "\\A.DAT"},
      {"a/", "A.DAT", "a//A.DAT", "a/A.DAT"},
      {"C:", "A.DAT", "C:/A.DAT", "C:A.DAT"},
      {"C:\\", "A.DAT", "C:\\/A.DAT", "C:\\A.DAT"},
      {"\\\\?\\C:\\set", "A.DAT", "\\\\?\\C:\\set/A.DAT", "\\\\?\\C:\\set\\A.DAT"},
      {"\\\\server\\share\\", "A.DAT", "\\\\server\\share\\/A.DAT", "\\\\server\\share\\A.DAT"},
  };
  for (const auto& [directory, name, posix, windows] : cases) {
    EXPECT_EQ(path_in_directory(directory, name), testing::on_windows ? windows : posix) << directory;
  }
}

class OpenAnyCase : public ::testing::Test {
 protected:
  void touch(const std::string& name) { testing::write_file(dir / name, {'x'}); }
  std::optional<std::string> opened(const std::string& name, const std::string& directory) {
    auto file = open_any_case(directory, name);
    if (!file) return std::nullopt;
    return file.path;
  }
  std::optional<std::string> opened(const std::string& name) { return opened(name, dir.path().string()); }
  std::string in_dir(const std::string& name) { return testing::opened_as(dir.path().string() + "/" + name); }

  temp_dir dir;
};

TEST_F(OpenAnyCase, FindsTheOnlyVariantOnDisk) {
  touch("aBc");
  EXPECT_EQ(opened("abc"), in_dir("aBc"));
  EXPECT_EQ(opened("ABC"), in_dir("aBc"));  // the stored case has no influence
}

TEST_F(OpenAnyCase, TheEarliestVariantInSearchOrderWins) {
  HONMON_SKIP_UNLESS_POSIX("a file system that tells letter case apart");
  // Search order for abc: ABC aBC AbC abC ABc aBc Abc abc.
  touch("abc");
  touch("Abc");
  touch("aBc");
  EXPECT_EQ(opened("abc"), in_dir("aBc"));
  touch("AbC");
  EXPECT_EQ(opened("abc"), in_dir("AbC"));
  touch("ABC");
  EXPECT_EQ(opened("abc"), in_dir("ABC"));
}

TEST_F(OpenAnyCase, OnlyAsciiLettersVary) {
  // On Windows the ANSI code page decides what bytes 0x80 to 0xFF name.
  HONMON_SKIP_UNLESS_POSIX("names as bytes");
  const std::string name = "d\xE4t\xC4-1";
  touch("D\xE4T\xC4-1");
  EXPECT_EQ(opened("d\xE4t\xC4-1"), in_dir("D\xE4T\xC4-1"));
  touch("d\xE4t\xE4-1");  // differs in a byte that is not an ASCII letter
  EXPECT_FALSE(opened("D\xE4T\xE4-2"));
  EXPECT_FALSE(opened("12"));
}

TEST_F(OpenAnyCase, RefusesDirectoriesSlashesAndTheEmptyName) {
  std::filesystem::create_directory(dir.path() / "SUB");
  EXPECT_FALSE(opened("sub"));
  EXPECT_FALSE(opened(""));
  touch("target");
  std::filesystem::create_directory(dir.path() / "inner");
  EXPECT_FALSE(opened("inner/../target"));
  EXPECT_FALSE(opened("../" + dir.path().filename().string() + "/target"));
}

TEST_F(OpenAnyCase, AMissingLongNameFailsAtOnce) {
  // Trying all 2^31 case variants of the name would take hours; one listing
  // takes microseconds. The bound sits far between the two, so that a loaded
  // machine never reaches it and the fault always does.
  constexpr auto generous_bound = std::chrono::seconds(30);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(opened(std::string(31, 'q')));
  EXPECT_LT(std::chrono::steady_clock::now() - start, generous_bound);
}

TEST_F(OpenAnyCase, TheSeparatorIsInsertedEvenAfterASlashOnPosix) {
  touch("a");
  const std::string expected = testing::on_windows ? dir.path().string() + "/A" : dir.path().string() + "//a";
  EXPECT_EQ(opened("a", dir.path().string() + "/"), expected);
}

TEST_F(OpenAnyCase, WorksWhereTheDirectoryCannotBeListed) {
  HONMON_SKIP_UNLESS_POSIX("permissions that allow searching a directory but not listing it");
  if (testing::running_as_root()) GTEST_SKIP() << "root lists every directory";
  touch("mIxed");
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_exec);  // search only
  EXPECT_EQ(opened("mixed"), in_dir("mIxed"));
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
}

TEST(CaseVariants, AreVisitedAsABinaryCountFromTheFirstLetter) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"ABC", {"ABC", "aBC", "AbC", "abC", "ABc", "aBc", "Abc", "abc"}},
      {"X.Y", {"X.Y", "x.Y", "X.y", "x.y"}},
      {"A1", {"A1", "a1"}},
      {"12", {"12"}},
      {"", {""}},
  };
  for (const auto& [start, expected] : cases) {
    std::vector<std::string> visited{start};
    for (std::string variant = start; next_case_variant(variant);) visited.push_back(variant);
    EXPECT_EQ(visited, expected) << start;
  }
}

// A directory whose files are `present` and whose listing fails as `listing_cause`;
// it records every path that was tried.
class fake_directory final : public case_search_system {
 public:
  fake_directory(std::set<std::string> present, platform::failure_cause listing_cause,
                 platform::failure_cause open_cause = platform::failure_cause::absent)
      : present_(std::move(present)), listing_cause_(listing_cause), open_cause_(open_cause) {}

  // Paths as "d/NAME".
  platform::opened open(const std::string& name) override {
    const std::string path = "d/" + name;
    tried.push_back(path);
    if (!present_.count(path)) return {platform::file(), open_cause_};
    // Any open file stands for the data file: the index of this test.
    return platform::open_for_reading(__FILE__);
  }
  platform::listing list() override {
    ++listings;
    platform::listing result;
    result.cause = listing_cause_;
    if (listing_cause_ == platform::failure_cause::none) {
      for (const std::string& path : present_) result.names.push_back(path.substr(2));
    }
    return result;
  }
  std::vector<std::string> tried;
  int listings = 0;

 private:
  std::set<std::string> present_;
  platform::failure_cause listing_cause_;
  platform::failure_cause open_cause_;
};

TEST(DataDirectory, WithoutAListingTriesEveryVariantInOrder) {
  fake_directory fake({"d/aBc"}, platform::failure_cause::refused);
  data_directory directory("d", fake);
  const lookup found = directory.open_any_case("abc");
  ASSERT_TRUE(found);
  EXPECT_EQ(found.path, path_in_directory("d", "aBc"));
  EXPECT_EQ(fake.tried, (std::vector<std::string>{"d/ABC", "d/aBC", "d/AbC", "d/abC", "d/ABc", "d/aBc"}));
}

TEST(DataDirectory, ListsOnceForTheWholeRunAndOnlyWhenUpperCaseFails) {
  fake_directory fake({"d/ONE", "d/two", "d/Three", "d/later"}, platform::failure_cause::none);
  data_directory directory("d", fake);
  const std::string missing(24, 'q');
  directory.expect({"one", "TWO", "three", missing});
  EXPECT_EQ(directory.open_any_case("one").path, path_in_directory("d", "ONE"));
  EXPECT_EQ(fake.listings, 0);
  EXPECT_EQ(directory.open_any_case("TWO").path, path_in_directory("d", "two"));
  EXPECT_EQ(directory.open_any_case("three").path, path_in_directory("d", "Three"));
  EXPECT_FALSE(directory.open_any_case(missing));
  EXPECT_EQ(fake.listings, 1);
  // A missing name costs its upper-case attempt and nothing more.
  EXPECT_EQ(fake.tried.back(), "d/" + std::string(24, 'Q'));
  // A name that was not announced is still found, by a listing of its own.
  EXPECT_EQ(directory.open_any_case("LATER").path, path_in_directory("d", "later"));
  EXPECT_EQ(fake.listings, 2);
}

TEST(DataDirectory, RunningOutOfResourcesEndsTheSearchAtOnce) {
  using platform::failure_cause;
  const std::string name(24, 'q');
  for (const failure_cause cause : {failure_cause::no_resources, failure_cause::no_memory}) {
    fake_directory unlistable({}, cause);
    EXPECT_EQ(data_directory("d", unlistable).open_any_case(name).cause, cause);
    EXPECT_EQ(unlistable.tried.size(), 1u);
    fake_directory unopenable({}, failure_cause::refused, cause);
    EXPECT_EQ(data_directory("d", unopenable).open_any_case(name).cause, cause);
    EXPECT_EQ(unopenable.tried.size(), 1u);
  }
}

// Stored names that Windows would take out of the directory, or to a
// device, never open, whatever is on disk.
TEST_F(OpenAnyCase, RefusesNamesThatLeaveTheDirectoryOrNameADevice) {
  touch("target");
  std::filesystem::create_directory(dir.path() / "inner");
  const std::string leaving[] = {"inner/../target", "..\\" + dir.path().filename().string() + "\\target",
                                 "inner\\..\\target", "C:target"};
  for (const std::string& name : leaving) {
    if (!testing::on_windows && name.find('/') == std::string::npos) continue;  // plain names on POSIX
    EXPECT_FALSE(opened(name)) << name;
  }
  for (const char* device : {"CON", "nul", "Aux.dat", "PRN.TXT", "com1", "LPT9.x", "NUL .txt"}) {
    if (!testing::on_windows) continue;
    EXPECT_FALSE(opened(device)) << device;
  }
  // Names that only look like devices are ordinary files.
  for (const char* name : {"CONSOLE", "COM10", "LPT0", "NULL.DAT"}) {
    touch(name);
    EXPECT_EQ(opened(name), in_dir(name)) << name;
  }
}

}  // namespace
}  // namespace honmon
