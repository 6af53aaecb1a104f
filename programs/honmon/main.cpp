// honmon: lists, checks and extracts the entries of a set of compressed
// dictionary files, and salvages a damaged set, on the library's public API.

#include <honmon/honmon.hpp>

#include <new>
#include <string>
#include <vector>

#include "commands.hpp"
#include "memory_reserve.hpp"
#include "messages.hpp"
#include "texts.hpp"

namespace honmon::tool {

namespace {

// One row of the table that run() searches: the word the user types, the text for its --help, the
// options it accepts and the function that does the work, whose result becomes the exit status.
struct command {
  const char* name;
  const char* help;
  std::vector<option_rule> options;
  int (*run)(const command_line&, console&);
};

const std::vector<command>& commands() {
  // Built once, on the first call. No row lists --help, because run() adds it to the rules of
  // whichever command it finds.
  static const std::vector<command> all{
      {"list", list_help, {{"--json", "", false}}, run_list},
      {"check", check_help, {{"--decode", "", false}, {"--json", "", false}}, run_check},
      {"extract", extract_help, {{"--all", "", true}, {"--directory", "-d", true}}, run_extract},
      {"sum", sum_help, {{"--check", "", true}}, run_sum},
      {"salvage", salvage_help, {{"--map", "", true}, {"--retries", "", true}, {"--rescue-map", "", true, true}},
       run_salvage},
  };
  return all;
}

int usage_failure(console& out, const std::string& text, const std::string& command_name) {
  // An empty command_name gives "honmon --help"; "sum" gives "honmon sum --help".
  const std::string help = command_name.empty() ? "honmon --help" : "honmon " + command_name + " --help";
  // The text may repeat an argument as it was typed, so its control characters are escaped when
  // standard error is a terminal.
  out.report("honmon: " + shown(text, out.error_is_terminal()) + "\nTry '" + help + "'.\n");
  return exit_usage;
}

int print_or_fail(console& out, const std::string& text) {
  return out.print(text) ? exit_ok : report_unwritable_output(out);
}

int run(const std::vector<std::string>& args, console& out) {
  if (args.size() < 2) return usage_failure(out, "no command given", {});
  const std::string& first = args[1];
  if (first == "--help" || first == "-h") return print_or_fail(out, main_help);
  if (first == "--version") return print_or_fail(out, std::string("honmon ") + version() + "\n");
  for (const command& c : commands()) {
    if (first != c.name) continue;
    // The table is shared and const, so --help is added to a copy.
    std::vector<option_rule> rules = c.options;
    rules.push_back({"--help", "-h", false});
    // A usage_error from the option reader or from the command itself ends here, with a hint that
    // names this command. std::bad_alloc goes on to main().
    try {
      const command_line line = read_command_line(args, 2, rules);
      // Tested before the command runs, so "honmon sum --help" needs no INDEX.
      if (line.has("--help")) return print_or_fail(out, c.help);
      return c.run(line, out);
    } catch (const usage_error& e) {
      return usage_failure(out, e.what(), c.name);
    }
  }
  // rfind from position 0 matches only at the very start: "-x" is an unknown option, "lisst" an
  // unknown command.
  return usage_failure(out, (first.rfind('-', 0) == 0 ? "unknown option: " : "unknown command: ") + first, {});
}

}  // namespace

}  // namespace honmon::tool

int main(int argc, char** argv) {
  honmon::console out;
  // Into head or a pager that was quit: the end cat comes to, without a line.
  out.end_when_reader_goes();
  out.end_on_interrupt(honmon::failure_message(honmon::fail(honmon::failure_kind::interrupted)));
  const honmon::memory_reserve reserve;
  if (!reserve.held()) {
    out.report(honmon::out_of_memory_line);
    return honmon::tool::exit_failed;
  }
  try {
    return honmon::tool::run(std::vector<std::string>(argv, argv + argc), out);
  } catch (const std::bad_alloc&) {
    // The line is a constant, so no string has to be built once memory has run out.
    out.report(honmon::out_of_memory_line);
    return honmon::tool::exit_failed;
  }
}
