#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "location/dir_of_path.hpp"
#include "location/open_any_case.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using testing::temp_dir;

TEST(DirOfPath, FollowsTheRulesForEveryKindOfPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},          {"file.idx", "."},   {"dict/file.idx", "dict"}, {"/file.idx", "/"},
      {"../x.idx", ".."}, {"a/b/", "a"},       {"dir/", "."},             {"a//b", "a/"},
      {"a/b\\c.idx", "a"}, {"C:\\x\\f.idx", "C:\\x"}, {"dir\\", "dir"},   {"\\f.idx", "/"},
      {"..\\", ".."},     {"/", "/"},          {".", "."},                {"./", "."},
      {"..", "."},        {"../", "."},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(dir_of_path(path), expected) << path;
}

TEST(DirOfPath, LooksAtTheFirst256CharactersOnly) {
  // The separator after the 256th character is never seen.
  EXPECT_EQ(dir_of_path(std::string(100, 'a') + "/" + std::string(300, 'b') + "/c.idx"),
            std::string(100, 'a'));
  // A cut that ends in a slash loses it like any trailing slash.
  const std::string ends_in_slash = std::string(200, 'a') + "/" + std::string(54, 'b') + "/";
  EXPECT_EQ(dir_of_path(ends_in_slash + "more/f.idx"), std::string(200, 'a'));
  EXPECT_EQ(dir_of_path(std::string(300, 'x')), ".");
}

class OpenAnyCase : public ::testing::Test {
 protected:
  void touch(const std::string& name) { testing::write_file(dir / name, {'x'}); }
  std::optional<std::string> opened(const std::string& name, const std::string& directory) {
    auto file = open_any_case(directory, name);
    if (!file) return std::nullopt;
    return file->path;
  }
  std::optional<std::string> opened(const std::string& name) { return opened(name, dir.path().string()); }
  std::string in_dir(const std::string& name) { return dir.path().string() + "/" + name; }

  temp_dir dir;
};

TEST_F(OpenAnyCase, FindsTheOnlyVariantOnDisk) {
  touch("aBc");
  EXPECT_EQ(opened("abc"), in_dir("aBc"));
  EXPECT_EQ(opened("ABC"), in_dir("aBc"));  // the stored case has no influence
}

TEST_F(OpenAnyCase, TheEarliestVariantInSearchOrderWins) {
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
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(opened(std::string(31, 'q')));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(OpenAnyCase, TheSeparatorIsInsertedEvenAfterASlash) {
  touch("a");
  EXPECT_EQ(opened("a", dir.path().string() + "/"), dir.path().string() + "//a");
}

TEST_F(OpenAnyCase, WorksWhereTheDirectoryCannotBeListed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every directory";
  touch("mIxed");
  ::chmod(dir.path().c_str(), 0100);  // search only
  EXPECT_EQ(opened("mixed"), in_dir("mIxed"));
  ::chmod(dir.path().c_str(), 0700);
}

}  // namespace
}  // namespace honmon
