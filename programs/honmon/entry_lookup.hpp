#pragma once
// The entries that honmon extract's ENTRY operands name: a number, a stored
// name, or a shell pattern, names compared as the case search compares
// them (the ASCII letters in either case, a character at a time as the
// system reads names: on Windows a two-byte character of the code page is
// compared whole).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <honmon/honmon.hpp>

namespace honmon::tool {

// Whether the case search takes the two names for one.
bool same_name(std::string_view a, std::string_view b);

// Whether `text` holds one of the pattern characters *, ? or [.
bool is_name_pattern(std::string_view text);

// Whether `name` matches the shell pattern `pattern`: * any characters, ?
// one character, [set] one of a set (ranges a-z, and ! or ^ first for none
// of them), \ the character after it as it is; ASCII letter case ignored.
bool matches_name_pattern(std::string_view pattern, std::string_view name);

// The live entry that ENTRY names: a number first (of up to nine digits),
// else a stored name in
// any ASCII letter case, which must name one live entry alone. Throws
// std::runtime_error with the reason, as a line for the user, when it
// names none.
std::size_t entry_named(const std::vector<index_entry>& entries, const std::string& wanted);

// The live entries that ENTRY operands name, in the order given and each
// once: a number, a stored name, or a shell pattern (every live entry it
// matches, in index order). Throws std::runtime_error for the first that
// names none.
std::vector<std::size_t> entries_named(const std::vector<index_entry>& entries, const std::vector<std::string>& wanted);

}  // namespace honmon::tool
