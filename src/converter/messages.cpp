/*
 * Builds the text shown to the user as complete lines, newline included, and leaves the printing
 * to the caller.
 */
#include "converter/messages.hpp"

#include <cstdio>

namespace honmon {

std::string failure_message(const failure& what) {
  const std::string& s = what.subject;
  switch (what.kind) {
    case failure_kind::none: return {};
    // For usage the subject is the program name; in the other cases that use it, it is a path or
    // stream name.
    case failure_kind::usage: return s + " <file.idx> HONMON\n";
    case failure_kind::cant_open: return "can't open: " + s + "\n";
    case failure_kind::not_index_file: return "This is not a SSEDINFO file: " + s + "\n";
    case failure_kind::no_memory: return "can't calloc\n";
    case failure_kind::not_data_file: return "This is not a SSEDDATA file.\n";
    case failure_kind::cant_read: return "can't read: " + s + "\n";
    case failure_kind::cant_write: return "can't write: " + s + "\n";
    case failure_kind::overwrites_input: return "refusing to overwrite an input file: " + s + "\n";
  }
  // Reached only by a value that matches no case.
  return {};
}

std::string listing_line(unsigned entry_number, std::string_view name) {
  char number[8];
  // Pads to three columns: entry 7 named ABC gives "  7  ABC".
  std::snprintf(number, sizeof number, "%3u", entry_number);
  std::string line(number);
  line += "  ";
  line += name;
  line += '\n';
  return line;
}

std::string opening_line(std::string_view path) {
  std::string line("opening ");
  line += path;
  line += '\n';
  return line;
}

}  // namespace honmon
