/*
 * Turns the result of a run into a line for the user in two steps: failure_of picks a failure kind
 * and its subject from the library's status, and failure_message words it. Neither step escapes
 * control characters, so a caller passes the subject through shown() in between, as the converter
 * does. The functions share no state, and the lines they build end in a newline, ready to print.
 */
#include "messages.hpp"

#include <cstdio>

#include "console.hpp"

namespace honmon {

// There is no default case, so a compiler that checks switches over enums can point out a kind
// without a text. The kind none gives an empty string.
std::string failure_message(const failure& what) {
  const std::string& s = what.subject;
  switch (what.kind) {
    case failure_kind::none: return {};
    case failure_kind::usage: return s + " <file.idx> HONMON\n";
    case failure_kind::cant_open: return "can't open: " + s + "\n";
    case failure_kind::not_index_file: return "This is not a SSEDINFO file: " + s + "\n";
    case failure_kind::no_memory: return std::string(out_of_memory_line);
    case failure_kind::not_data_file: return "This is not a SSEDDATA file.\n";
    case failure_kind::cant_read: return "can't read: " + s + "\n";
    case failure_kind::cant_write: return "can't write: " + s + "\n";
    case failure_kind::overwrites_input: return "refusing to overwrite an input file: " + s + "\n";
    case failure_kind::output_in_use: return "output file in use by another run: " + s + "\n";
    case failure_kind::output_is_standard_output: return "refusing to overwrite standard output's file: " + s + "\n";
    case failure_kind::interrupted: return "interrupted\n";
  }
  return {};
}

// The subject is result.subject where the library names the file, and output_path where the output
// itself failed.
failure failure_of(const outcome& result, const std::string& output_path) {
  switch (result.code) {
    case status::ok: return {};
    // An observer can also stop the run because memory ran out. The converter tests for that
    // before it calls this, which leaves standard output as the cause.
    case status::stopped: return fail(failure_kind::cant_write, std::string(standard_output_name));
    case status::index_not_opened: return fail(failure_kind::cant_open, result.subject);
    case status::not_index_file: return fail(failure_kind::not_index_file, result.subject);
    case status::index_cut_short: return fail(failure_kind::cant_read, result.subject);
    case status::output_not_created: return fail(failure_kind::cant_open, output_path);
    case status::output_in_use: return fail(failure_kind::output_in_use, output_path);
    // The output, or standard output ("standard output") when it is the
    // listing that would go into an input.
    case status::would_overwrite_input:
      return fail(failure_kind::overwrites_input, result.subject.empty() ? output_path : result.subject);
    case status::output_is_standard_output: return fail(failure_kind::output_is_standard_output, output_path);
    case status::data_file_not_found: return fail(failure_kind::cant_open, result.subject);
    case status::not_data_file: return fail(failure_kind::not_data_file);
    case status::data_file_cut_short: return fail(failure_kind::cant_read, result.subject);
    case status::write_failed: return fail(failure_kind::cant_write, output_path);
    case status::out_of_memory: return fail(failure_kind::no_memory);
    // Never here: the arguments are references, and honmonconv sets no limit.
    case status::invalid_argument:
    case status::output_limit_reached: break;
  }
  return fail(failure_kind::no_memory);
}

std::string shown(std::string_view text, bool on_terminal) {
  if (!on_terminal) return std::string(text);
  std::string out;
  // Enough when nothing is escaped; each escaped byte takes four characters, and the string then
  // grows.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // The decision is made for a whole character, not byte by byte: where the terminal reads
    // UTF-8, U+0085 is the bytes C2 85 and comes out as \302\205.
    const terminal_character c = read_terminal_character(text, at);
    for (const char byte_char : text.substr(at, c.size)) {
      if (!c.control) {
        out += byte_char;
        continue;
      }
      const auto byte = static_cast<unsigned char>(byte_char);
      // The top two bits, the middle three and the low three each make one digit: ESC, 0x1B or 27,
      // gives 0, 3 and 3, so \033.
      const char escaped[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                              static_cast<char>('0' + (byte & 7))};
      // The array has no terminating null, so its length is passed.
      out.append(escaped, sizeof escaped);
    }
    at += c.size;
  }
  return out;
}

std::string listing_line(unsigned entry_number, std::string_view name) {
  char number[8];
  // Three is the least width, not a limit: 7 gives "  7" and 1234 gives "1234". snprintf never
  // writes past the buffer, which has room for seven digits.
  std::snprintf(number, sizeof number, "%3u", entry_number);
  std::string line(number);
  line += "  ";
  line += name;
  line += '\n';
  return line;
}

// The path goes in as it is; the converter has already passed it through shown().
std::string opening_line(std::string_view path) {
  std::string line("opening ");
  line += path;
  line += '\n';
  return line;
}

}  // namespace honmon
