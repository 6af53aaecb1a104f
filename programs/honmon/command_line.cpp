#include "command_line.hpp"

namespace honmon::tool {

namespace {

const option_spec* find_spec(const std::vector<option_spec>& specs, const std::string& name) {
  for (const option_spec& spec : specs) {
    if (spec.name == name || (!spec.short_name.empty() && spec.short_name == name)) return &spec;
  }
  return nullptr;
}

}  // namespace

command_line read_command_line(const std::vector<std::string>& args, std::size_t from,
                               const std::vector<option_spec>& specs) {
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
    const option_spec* spec = find_spec(specs, arg);
    if (spec == nullptr) throw usage_error("unknown option: " + arg);
    if (line.has(spec->name)) throw usage_error(spec->name + " given twice");
    if (!spec->takes_value) {
      if (attached) throw usage_error(spec->name + " takes no value");
      line.options[spec->name] = std::nullopt;
      continue;
    }
    if (!attached) {
      if (i + 1 >= args.size()) throw usage_error("missing value after " + arg);
      attached = args[++i];
    }
    line.options[spec->name] = std::move(attached);
  }
  return line;
}

}  // namespace honmon::tool
