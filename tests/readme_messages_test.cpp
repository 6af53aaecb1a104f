// The README's table of messages and the converter's own texts are the same
// set: nothing documented that cannot be printed, nothing printed that is
// not documented; and the man page names every one of them.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <honmon/honmon.hpp>

#include "messages.hpp"

namespace honmon {
namespace {

std::set<std::string> documented_messages() {
  std::ifstream readme(README_PATH);
  std::set<std::string> messages;
  bool in_section = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Messages";
    if (!in_section || line.rfind("| `", 0) != 0) continue;
    const auto end = line.find('`', 3);
    messages.insert(line.substr(3, end - 3));
  }
  return messages;
}

std::set<std::string> printable_messages() {
  std::set<std::string> messages;
  for (auto kind : {failure_kind::usage, failure_kind::cant_open, failure_kind::not_index_file,
                    failure_kind::no_memory, failure_kind::not_data_file, failure_kind::cant_read,
                    failure_kind::cant_write, failure_kind::overwrites_input, failure_kind::output_in_use,
                    failure_kind::output_is_standard_output, failure_kind::interrupted}) {
    std::string text = failure_message({kind, kind == failure_kind::usage ? "PROGRAM" : "PATH"});
    text.pop_back();  // the newline
    messages.insert(text);
  }
  return messages;
}

TEST(Readme, DocumentsExactlyTheMessagesTheConverterPrints) {
  const auto documented = documented_messages();
  ASSERT_FALSE(documented.empty()) << "no message table found in " << README_PATH;
  EXPECT_EQ(documented, printable_messages());
}

TEST(ManPage, NamesEveryMessageOfTheReadme) {
  std::ifstream page(MAN_PAGE_PATH);
  const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty()) << "cannot read " << MAN_PAGE_PATH;
  for (std::string message : documented_messages()) {
    // The page sets the variable part in italics: only the fixed text is there.
    for (const char* placeholder : {"PROGRAM", "PATH"}) {
      if (const auto at = message.find(placeholder); at != std::string::npos) message.erase(at, std::strlen(placeholder));
    }
    EXPECT_NE(text.find(message), std::string::npos) << message;
  }
}

TEST(ManPage, CarriesTheLibrarysVersion) {
  std::ifstream page(MAN_PAGE_PATH);
  std::string title;
  std::getline(page, title);
  EXPECT_NE(title.find(std::string("honmonconv ") + version()), std::string::npos) << title;
}

// The Windows package's README is read in Notepad: every line ends in CRLF,
// and it names each program the package holds.
TEST(ReadmeForWindows, KeepsCrlfLineEndsAndNamesEveryProgram) {
  std::ifstream in(README_WINDOWS_PATH, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a line without CR, before byte " << at;
  }
  for (const char* program : {"bin\\honmonconv.exe", "bin\\honmon.exe", "bin\\honmonpack.exe"}) {
    EXPECT_NE(text.find(program), std::string::npos) << program;
  }
}

}  // namespace
}  // namespace honmon
