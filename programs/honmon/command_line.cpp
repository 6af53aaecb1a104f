#include "command_line.hpp"

namespace honmon::tool {

namespace {

const option_rule* find_rule(const std::vector<option_rule>& rules, const std::string& name) {
  for (const option_rule& rule : rules) {
    if (rule.name == name || (!rule.short_name.empty() && rule.short_name == name)) return &rule;
  }
  return nullptr;
}

}  // namespace

command_line read_command_line(const std::vector<std::string>& args, std::size_t from,
                               const std::vector<option_rule>& rules) {
  command_line line;
  bool options_ended = false;
  for (std::size_t i = from; i < args.size(); ++i) {
    std::string arg = args[i];
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      line.operands.push_back(std::move(arg));
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::optional<std::string> attached;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      attached = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const option_rule* rule = find_rule(rules, arg);
    if (rule == nullptr) throw usage_error("unknown option: " + arg);
    if (line.has(rule->name) && !rule->repeats) throw usage_error(rule->name + " given twice");
    if (!rule->takes_value) {
      if (attached) throw usage_error(rule->name + " takes no value");
      line.options[rule->name] = std::nullopt;
      continue;
    }
    if (!attached) {
      if (i + 1 >= args.size()) throw usage_error("missing value after " + arg);
      attached = args[++i];
    }
    if (rule->repeats) line.repeated[rule->name].push_back(*attached);
    line.options[rule->name] = std::move(attached);
  }
  return line;
}

}  // namespace honmon::tool
