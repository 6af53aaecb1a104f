// honmon extract's folder loop (--all DIR, -d DIR): DIR is opened once, and
// every entry lands in the folder that was opened, whatever is renamed or
// put in DIR's place between two entries.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include <honmon/reader.hpp>

#include "console.hpp"
#include "extract_into.hpp"
#include "support/converter_fixture.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

// An entry's bytes: `letter`, 100 times.
std::vector<std::uint8_t> letters(char letter) { return std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(letter)); }

class ExtractIntoFolder : public ConverterTest {
 protected:
  void SetUp() override {
    write_data("A.DAT", letters('a'));
    write_data("B.DAT", letters('b'));
    write_data("C.DAT", letters('c'));
    write_index({live("A.DAT"), live("B.DAT"), live("C.DAT")});
    ASSERT_TRUE(set_extraction::open(at("x.idx"), extraction).ok());
  }
  std::unique_ptr<set_extraction> extraction;
};

TEST_F(ExtractIntoFolder, EveryEntryLandsInTheFolderFirstOpenedWhenDirIsSwappedBetweenEntries) {
  const std::filesystem::path out = dir.path() / "out";
  const std::filesystem::path first = dir.path() / "first";
  bool swapped = false;
  const auto swap_out = [&] {
    if (swapped || std::filesystem::exists(first)) return;
    std::error_code error;
    std::filesystem::rename(out, first, error);
    // Windows holds the opened folder: there it cannot be renamed meanwhile.
    if (!error) swapped = std::filesystem::create_directory(out);
  };
  console shown;
  ASSERT_EQ(tool::extract_into(*extraction, out.string(), {0, 1, 2}, shown, swap_out), 0);
  if (on_windows && swapped) {
    // Windows refuses to rename a folder held open without FILE_SHARE_DELETE,
    // which is what keeps DIR in place there; wine renames it all the same.
    GTEST_SKIP() << "the system renamed a folder held open without FILE_SHARE_DELETE (wine)";
  }
  const std::string opened = swapped ? "first" : "out";
  const std::vector<std::string> made{"000-A.DAT", "001-B.DAT", "002-C.DAT"};
  ASSERT_EQ(names_in(opened), made);
  for (std::size_t n = 0; n < made.size(); ++n) {
    EXPECT_EQ(read_file(at(opened + "/" + made[n])), letters(static_cast<char>('a' + n))) << made[n];
  }
  if (swapped) {
    EXPECT_EQ(names_in("out"), std::vector<std::string>{}) << "an entry went into the folder put in DIR's place";
  }
  if (!on_windows) {
    EXPECT_TRUE(swapped) << "the test renamed no folder";
  }
}

TEST_F(ExtractIntoFolder, AnEntrysFileNeverTakesTheNameOfADataFileInTheSetsFolderHoweverDirIsSpelt) {
  // Entry 1's file, 001-B.DAT, is entry 0's data file.
  write_data("001-B.DAT", letters('s'));
  write_index({live("001-B.DAT"), live("B.DAT")});
  ASSERT_TRUE(set_extraction::open(at("x.idx"), extraction).ok());
  std::vector<std::string> spellings{dir.path().string() + "/./"};
  if (!on_windows) {
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "alias");
    spellings.push_back(at("alias"));
  }
  const std::vector<std::string> names_before = names_in();
  const std::vector<std::uint8_t> data_file = read_file(at("001-B.DAT"));
  for (const std::string& spelt : spellings) {
    console shown;
    EXPECT_EQ(tool::extract_into(*extraction, spelt, {1}, shown), 1) << spelt;
    ASSERT_EQ(names_in(), names_before) << spelt;
    EXPECT_EQ(read_file(at("001-B.DAT")), data_file) << spelt;
  }
}

}  // namespace
}  // namespace honmon::testing
