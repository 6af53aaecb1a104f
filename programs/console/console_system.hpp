#pragma once
// The few system calls of the programs' console, one implementation per
// system (console_posix.cpp, console_win32.cpp). They change the process's
// signal handling and descriptors 0 to 2, which a library must never do.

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

enum class stream { output, error };
// Writes every byte, retrying short and interrupted writes.
bool write_all(stream to, std::string_view bytes);

}  // namespace honmon::console_system
