#pragma once
// What ended a failed run, as the converter reports it: the library's
// outcome, or a command line or a standard output that failed.

#include <string>

namespace honmon {

enum class failure_kind {
  none,
  usage,               // fewer than two operands; subject: the program name
  cant_open,           // subject: the path or the stored data file name
  not_index_file,      // subject: the index path
  no_memory,           // no subject
  not_data_file,       // no subject
  cant_read,           // subject: the file that ended early or failed
  cant_write,          // subject: the output path, or standard output
  overwrites_input,    // subject: the output path
  output_in_use,       // subject: the output path
  output_is_standard_output,  // subject: the output path
  interrupted,         // Windows: Ctrl-C or Ctrl-Break; no subject
};

struct failure {
  failure_kind kind = failure_kind::none;
  std::string subject;

  explicit operator bool() const { return kind != failure_kind::none; }
};

inline failure fail(failure_kind kind, std::string subject = {}) {
  return {kind, std::move(subject)};
}

}  // namespace honmon
