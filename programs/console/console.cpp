/*
 * Writes to standard output and standard error under one mutex and keeps the progress line out of
 * the way of other text. The constructor has to come first, since it readies the streams and
 * learns which are terminals. A print or report then blanks a progress line that is showing before
 * its own bytes go out, guided by the width that the last drawing left in progress_shown_.
 */
#include "console.hpp"

#include <algorithm>

#include "console_system.hpp"

namespace honmon {

console::console() {
  const console_system::standard_streams streams = console_system::prepare_standard_streams();
  output_usable_ = streams.output_usable;
  output_terminal_ = streams.output_terminal;
  error_terminal_ = streams.error_terminal;
}

bool console::print(std::string_view text) {
  const std::lock_guard<std::mutex> held(writing_);
  erase_progress_held();
  if (!output_usable_) return false;
  const console_system::write_result result = console_system::write_all(console_system::stream::output, text);
  if (result == console_system::write_result::reader_gone && end_when_reader_goes_) {
    console_system::end_as_closed_pipe();
  }
  return result == console_system::write_result::written;
}

void console::end_on_interrupt(std::string_view line) { console_system::end_on_interrupt(line); }

void console::report(std::string_view text) {
  const std::lock_guard<std::mutex> held(writing_);
  erase_progress_held();
  (void)console_system::write_all(console_system::stream::error, text);
}

// The line is drawn and erased with a carriage return and spaces alone,
// which every terminal and Windows console understands.
void console::show_progress(std::string_view text) {
  if (!error_terminal_) return;
  const std::lock_guard<std::mutex> held(writing_);
  // The text over the line before, and spaces over what is left of it.
  std::string line(1 + std::max(text.size(), progress_shown_), ' ');
  line[0] = '\r';
  text.copy(line.data() + 1, text.size());
  (void)console_system::write_all(console_system::stream::error, line);
  // The largest width drawn is kept: "abcde" followed by "ab" leaves 5, because the padding spaces
  // have moved the cursor that far.
  progress_shown_ = std::max(progress_shown_, text.size());
}

void console::erase_progress() {
  const std::lock_guard<std::mutex> held(writing_);
  erase_progress_held();
}

// The caller must already hold writing_; std::mutex is not recursive, so this must not lock it
// again.
void console::erase_progress_held() {
  if (progress_shown_ == 0) return;
  std::string blank(progress_shown_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  (void)console_system::write_all(console_system::stream::error, blank);
  progress_shown_ = 0;
}

std::size_t console::terminal_width() const { return console_system::terminal_width(); }

}  // namespace honmon
