#pragma once
// The few system calls of the programs' console, one implementation per
// system (console_posix.cpp, console_win32.cpp). They change the process's
// signal handling and descriptors 0 to 2, which a library must never do.

#include <cstddef>
#include <string>
#include <string_view>

namespace honmon::console_system {

struct standard_streams {
  bool output_usable = true;     // standard output was open at start
  bool output_terminal = false;  // standard output is a terminal
  bool error_terminal = false;   // standard error is a terminal
};

// Descriptors 0 to 2 are made open (a closed one is taken by the null
// device, so that no file a run opens takes its place), broken pipes and
// file size limits become write errors instead of signals, and the streams
// are binary.
standard_streams prepare_standard_streams();

// Windows: a console's Ctrl-C, Ctrl-Break or close writes `line` to
// standard error and ends the process with status 1 at once, so that status
// 0 always means a whole run (wine's own default would end it with 0). On
// POSIX nothing: SIGINT ends the process by the signal, as Unix tools end.
void end_on_interrupt(std::string_view line);

// The columns of standard error's terminal; 80 when it cannot be told.
std::size_t terminal_width();

enum class stream { output, error };
enum class write_result { written, failed, reader_gone };
// Writes every byte, retrying short and interrupted writes; reader_gone
// when the stream is a pipe whose reading end has closed.
write_result write_all(stream to, std::string_view bytes);

// Ends the process as a program that the system's default for a closed pipe
// ends: on POSIX by SIGPIPE, on Windows with status 1, saying nothing.
[[noreturn]] void end_as_closed_pipe();

// What an output path names: see console.hpp.
enum class output_kind { other, terminal, device };
output_kind kind_of_output(const std::string& path);

// Whether the terminal reads bytes from 0x80 on as UTF-8: on POSIX when the
// locale's character set is (LC_ALL, else LC_CTYPE, else LANG, as the C
// library takes them), on Windows when the console's output code page is.
bool terminal_reads_utf8();
// Whether `byte` starts a two-byte character of the terminal's code page
// (Windows, for a console that does not read UTF-8); never on POSIX.
bool is_terminal_lead_byte(unsigned char byte);

}  // namespace honmon::console_system
