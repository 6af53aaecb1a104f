#pragma once
// Runs a program as a user would, capturing what it prints and how it ends.

#include <optional>
#include <string>
#include <vector>

namespace honmon::testing {

struct program_result {
  std::string out;   // standard output
  std::string err;   // standard error
  int status = -1;   // the exit status, or -1 when a signal ended it
  int signal = 0;    // the signal that ended it, if any
  bool timed_out = false;
  double seconds = 0;  // wall time
  bool interrupt_not_sent = false;  // run_options::interrupt_after_output could not be done
  long peak_resident_kib = 0;  // the most memory it held resident (POSIX; 0 where unknown)
};

struct run_options {
  std::string working_directory;         // empty: the test's own
  bool close_stdout = false;             // start with descriptor 1 closed
  bool stdout_to_closed_pipe = false;    // a pipe nobody reads any more
  std::optional<std::string> argv0;      // argument 0, when not the path
  std::string stdout_file;               // standard output appended to this file, not captured
  std::vector<std::string> environment;  // NAME=VALUE added to (or replacing in) the test's own
  // Standard output and standard error both a terminal (a pseudo-terminal
  // in raw mode, so that bytes pass unchanged), captured together in `out`.
  bool terminal = false;
  // Resource limits for the program, as setrlimit takes them; 0: none.
  unsigned long file_size_limit = 0;     // RLIMIT_FSIZE, bytes
  unsigned long open_files_limit = 0;    // RLIMIT_NOFILE
  unsigned long address_space_limit = 0; // RLIMIT_AS, bytes
  int timeout_seconds = 60;              // then the program is killed
  // Once the program has printed something: Ctrl-C on Windows (on the
  // test's console, which the test's own process lets pass), SIGINT on
  // POSIX. Its standard output is then a pipe of a page or so, which the
  // test reads only after the interrupt.
  bool interrupt_after_output = false;
  // Windows: the interrupt is Ctrl-Break instead of Ctrl-C. POSIX has one
  // interrupt, SIGINT.
  bool interrupt_is_break = false;
};

program_result run_program(const std::string& path, const std::vector<std::string>& args,
                           const run_options& options = {});

// The converter and the encoder built beside the tests.
const std::string& converter_path();
const std::string& packer_path();
// honmon, the tool that lists, checks and extracts.
const std::string& tool_path();
// The converter built on the plain reference decoder.
const std::string& reference_converter_path();

}  // namespace honmon::testing
