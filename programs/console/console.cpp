/*
 * Hands text unbuffered to the system's calls, and keeps what construction learnt of the streams.
 */
#include "console.hpp"

#include "console_system.hpp"

namespace honmon {

console::console() {
  const console_system::standard_streams streams = console_system::prepare_standard_streams();
  output_usable_ = streams.output_usable;
  output_terminal_ = streams.output_terminal;
  error_terminal_ = streams.error_terminal;
}

bool console::print(std::string_view text) {
  // The flag comes first: a null device holding a closed output's place would take the text and
  // report success.
  return output_usable_ && console_system::write_all(console_system::stream::output, text);
}

void console::end_on_interrupt(std::string_view line) { console_system::end_on_interrupt(line); }

void console::report(std::string_view text) { (void)console_system::write_all(console_system::stream::error, text); }

}  // namespace honmon
