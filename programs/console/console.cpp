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
  if (!output_usable_) return false;
  const console_system::write_result result = console_system::write_all(console_system::stream::output, text);
  if (result == console_system::write_result::reader_gone && end_when_reader_goes_) {
    console_system::end_as_closed_pipe();
  }
  return result == console_system::write_result::written;
}

void console::end_on_interrupt(std::string_view line) { console_system::end_on_interrupt(line); }

void console::report(std::string_view text) { (void)console_system::write_all(console_system::stream::error, text); }

}  // namespace honmon
