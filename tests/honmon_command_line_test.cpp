// honmon's command line, read by GNU's rules, as a table: what each line
// gives, or the usage error it is refused with.

#include <gtest/gtest.h>

#include "command_line.hpp"

namespace honmon::tool {
namespace {

// Only --all takes a value, and only --help has a second spelling; -h is recorded under --help.
const std::vector<option_rule> rules{{"--json", "", false}, {"--all", "", true}, {"--help", "-h", false}};

// In options, nullopt means given without a value, while "--all=" gives an empty string. The two
// must stay distinct.
struct line_case {
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> options;
  std::vector<std::string> operands;
};

TEST(CommandLine, OptionsAndOperandsInAnyOrder) {
  // A value after "=" starts at the first one and keeps the rest, so "--all=a=b" gives "a=b".
  const std::vector<line_case> cases{
      {{}, {}, {}},
      {{"x.idx"}, {}, {"x.idx"}},
      {{"--json", "x.idx"}, {{"--json", std::nullopt}}, {"x.idx"}},
      {{"x.idx", "--json"}, {{"--json", std::nullopt}}, {"x.idx"}},
      {{"-h"}, {{"--help", std::nullopt}}, {}},
      {{"--all", "d", "x.idx"}, {{"--all", "d"}}, {"x.idx"}},
      {{"x.idx", "--all=d"}, {{"--all", "d"}}, {"x.idx"}},
      {{"--all=", "x.idx"}, {{"--all", ""}}, {"x.idx"}},
      {{"--all=a=b"}, {{"--all", "a=b"}}, {}},
      // A value is the next argument, whatever it looks like.
      {{"--all", "--json"}, {{"--all", "--json"}}, {}},
      {{"--all", "--"}, {{"--all", "--"}}, {}},
      // "--" ends the options; "-" and "" are operands.
      {{"--", "--json", "--", "-h"}, {}, {"--json", "--", "-h"}},
      {{"x.idx", "--", "--all"}, {}, {"x.idx", "--all"}},
      {{"-", "", "a"}, {}, {"-", "", "a"}},
  };
  for (const line_case& c : cases) {
    std::string shown;
    // The brackets keep empty arguments visible in a failure message.
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    try {
      const command_line line = read_command_line(c.args, 0, rules);
      EXPECT_EQ(line.options, c.options) << shown;
      EXPECT_EQ(line.operands, c.operands) << shown;
    } catch (const usage_error& e) {
      // Catching the refusal here lets the remaining cases run.
      ADD_FAILURE() << shown << " was refused: " << e.what();
    }
  }
  // The command's name and what comes before it are not read.
  const command_line after = read_command_line({"honmon", "list", "--json", "x.idx"}, 2, rules);
  // Reading starts at index 2, so "honmon" and "list" must not turn up among the operands.
  EXPECT_TRUE(after.has("--json"));
  EXPECT_EQ(after.operands, std::vector<std::string>{"x.idx"});
}

TEST(CommandLine, EachLineItCannotTakeIsAUsageErrorThatSaysWhy) {
  struct refusal {
    std::vector<std::string> args;
    std::string why;
  };
  // The messages follow rules of their own. An unknown long option is named without its "=1", but
  // "-h=1" is quoted whole, as a short option takes no "=". A repeat is named by its long
  // spelling, so "-h" with "--help" reports --help, and it is refused whether the values differ or
  // one is empty. "--json=" is refused even though nothing follows the "=".
  const std::vector<refusal> refusals{
      {{"--frob"}, "unknown option: --frob"},
      {{"-x", "x.idx"}, "unknown option: -x"},
      {{"--js"}, "unknown option: --js"},  // no abbreviations
      {{"-json"}, "unknown option: -json"},
      {{"-h=1"}, "unknown option: -h=1"},
      {{"--frob=1"}, "unknown option: --frob"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--json="}, "--json takes no value"},
      {{"x.idx", "--all"}, "missing value after --all"},
      {{"--json", "x.idx", "--json"}, "--json given twice"},
      {{"-h", "--help"}, "--help given twice"},
      {{"--all=a", "--all", "b"}, "--all given twice"},
      {{"--all", "a", "--all="}, "--all given twice"},
  };
  for (const refusal& r : refusals) {
    std::string shown;
    for (const std::string& arg : r.args) shown += " [" + arg + "]";
    try {
      (void)read_command_line(r.args, 0, rules);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << shown << " was taken";
    } catch (const usage_error& e) {
      // Compares the full text, so rewording a message means changing this table too.
      EXPECT_EQ(std::string(e.what()), r.why) << shown;
    }
  }
}

}  // namespace
}  // namespace honmon::tool
