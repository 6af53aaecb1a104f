#pragma once
// Standard output and standard error for the command-line tools, written
// straight to their descriptors so that every line is out, in order, the
// moment it is printed, whatever they are connected to. The library never
// prints: this is program code.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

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
  bool output_terminal_ = false;
  bool error_terminal_ = false;
};

}  // namespace honmon
