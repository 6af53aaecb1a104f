#pragma once
// The command line of one honmon command, read by GNU's rules: options and
// operands in any order, "--" ends the options, "--option=VALUE" is
// "--option VALUE", and "-" alone is an operand.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace honmon::tool {

// A command line that cannot be taken: exit status 2, with the text.
class usage_error : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct option_rule {
  std::string name;        // "--json"
  std::string short_name;  // "-h", or empty
  bool takes_value = false;
  bool repeats = false;  // may be given more than once: every value is kept
};

struct command_line {
  std::map<std::string, std::optional<std::string>> options;  // by long name: its value, if it takes one
  std::vector<std::string> operands;
  std::map<std::string, std::vector<std::string>> repeated;  // every value of an option that repeats, in order

  bool has(const std::string& name) const { return options.count(name) != 0; }
  const std::string& value(const std::string& name) const { return *options.at(name); }
};

// Reads args[from...] against `rules`; throws usage_error for an option that
// is not among them, a missing value, a value given to an option that takes
// none, or an option that does not repeat given twice.
command_line read_command_line(const std::vector<std::string>& args, std::size_t from,
                               const std::vector<option_rule>& rules);

}  // namespace honmon::tool
