#pragma once
// Every text the converter prints, in one place.

#include <string>
#include <string_view>

#include <honmon/honmon.hpp>

#include "failure.hpp"

namespace honmon {

// The subject of a failed write to standard output.
inline constexpr std::string_view standard_output_name = "standard output";
// The program name for the usage line when the system passes none.
inline constexpr std::string_view default_program_name = "honmonconv";

// The failure line for memory that ran out, ready before memory runs out.
inline constexpr std::string_view out_of_memory_line = "can't calloc\n";

// What the run reports for a library outcome; `output_path` names the
// output in the failures of writing it.
failure failure_of(const outcome& result, const std::string& output_path);

// The one line on standard error that ends a failed run.
std::string failure_message(const failure& what);

// A name or path as a terminal shows it: each byte of a control character
// (C0, DEL and C1, as read_terminal_character finds them: U+0080 to U+009F
// on a terminal that reads UTF-8, the bytes 0x80 to 0x9F that are no part
// of another character) as a backslash and three octal digits, so that a
// stored name cannot move the cursor, clear the screen or retitle the
// window. Everything else, and every byte when `on_terminal` is false,
// stays as it is.
std::string shown(std::string_view text, bool on_terminal);

// "%3d  %s\n": the zero-based entry number in three columns, then its name.
std::string listing_line(unsigned entry_number, std::string_view name);

// "opening %s\n" with the path of the data file that opened.
std::string opening_line(std::string_view path);

}  // namespace honmon
