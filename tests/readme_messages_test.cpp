// The README's table of messages and the converter's own texts are the same
// set: nothing documented that cannot be printed, nothing printed that is
// not documented.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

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
                    failure_kind::cant_write, failure_kind::overwrites_input}) {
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

}  // namespace
}  // namespace honmon
