// The failure lines every command shares.

#include "commands.hpp"
#include "messages.hpp"

namespace honmon::tool {

int report_outcome(console& out, const outcome& result, const std::string& output_path) {
  failure f = failure_of(result, output_path);
  // Escaped before the message is built: done afterwards on a terminal, it would turn the closing
  // newline into \012 as well.
  f.subject = shown(f.subject, out.error_is_terminal());
  out.report(failure_message(f));
  return exit_failed;
}

int report_own(console& out, const std::string& text) {
  out.report("honmon: " + shown(text, out.error_is_terminal()) + "\n");
  return exit_failed;
}

int report_unwritable_output(console& out) {
  // This subject is a constant without control bytes, so it needs no pass through shown().
  out.report(failure_message(fail(failure_kind::cant_write, std::string(standard_output_name))));
  return exit_failed;
}

}  // namespace honmon::tool
