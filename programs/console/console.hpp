#pragma once
// Standard output and standard error for the command-line tools, written
// straight to their descriptors so that every line is out, in order, the
// moment it is printed, whatever they are connected to. The library never
// prints: this is program code.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "console_system.hpp"

namespace honmon {

class console {
 public:
  // Makes sure the three standard streams are open, so that no file the
  // run opens takes their place (a standard output that was closed is
  // remembered and fails when it is first written), and makes a closed pipe
  // or a file size limit a failed write instead of a signal.
  console();

  // Writes to standard output; false when it could not all be written.
  [[nodiscard]] bool print(std::string_view text);
  // From now on a standard output whose reader has gone (a pipe into head,
  // or into less that was quit) ends the process at once, as it ends cat:
  // by SIGPIPE on POSIX, with status 1 on Windows, and no message.
  void end_when_reader_goes() { end_when_reader_goes_ = true; }
  // Writes to standard error. Nothing can be done when that fails.
  void report(std::string_view text);
  // Both erase the progress line first, if one is shown. Any thread may
  // write; each call's bytes go out whole.

  // The progress line on standard error (progress.hpp draws it): `text` in
  // place of the line shown before, with the cursor back at its start
  // first. Nothing when standard error is not a terminal.
  void show_progress(std::string_view text);
  void erase_progress();
  // The width of standard error's terminal; 80 when it cannot be told.
  std::size_t terminal_width() const;
  // Windows: a console's Ctrl-C or Ctrl-Break ends the process with `line`
  // on standard error and status 1; on POSIX SIGINT ends it by the signal.
  void end_on_interrupt(std::string_view line);

  // Whether the stream is a terminal, where a name's control bytes would
  // drive the terminal instead of being shown.
  bool output_is_terminal() const { return output_terminal_; }
  bool error_is_terminal() const { return error_terminal_; }

 private:
  void erase_progress_held();

  std::mutex writing_;
  std::size_t progress_shown_ = 0;  // the characters of the progress line on the screen
  bool output_usable_ = true;
  bool end_when_reader_goes_ = false;
  bool output_terminal_ = false;
  bool error_terminal_ = false;
};

// What an output path names, for a program that refuses to write an
// entry's bytes to a terminal as it refuses "-" there: a terminal (on
// POSIX a terminal device, such as /dev/tty, or /dev/stdout while it is
// one; on Windows CON, CONOUT$, or a console's handle, while there is a
// console), a device that holds no file (Windows: AUX, PRN, COM1 to COM9,
// LPT1 to LPT9, with any extension), or anything else (NUL among them).
using console_system::output_kind;
inline output_kind kind_of_output(const std::string& path) { return console_system::kind_of_output(path); }

// One character of a text as the terminal reads it: its bytes, and whether
// the terminal would obey it instead of showing it (a C0 control, DEL, or a
// C1 control: U+0080 to U+009F where the terminal reads UTF-8, the bytes
// 0x80 to 0x9F otherwise, and those bytes where they are no part of a UTF-8
// character). A two-byte character of a Windows console's code page is one.
struct terminal_character {
  std::size_t size = 1;
  bool control = false;
  std::size_t columns = 1;  // where it is shown: 2 for a wide East Asian character, 0 for a combining mark
};
terminal_character read_terminal_character(std::string_view text, std::size_t at);

// The columns `text` takes on the terminal (bytes count alike where it does
// not read UTF-8).
std::size_t terminal_columns(std::string_view text);

}  // namespace honmon
