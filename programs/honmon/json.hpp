#pragma once
// The JSON that honmon's --json options print.

#include <cstdint>
#include <string>
#include <string_view>

namespace honmon::tool {

// A JSON string of `bytes`, each byte one character (U+0000 to U+00FF), so
// that a script gets the stored bytes back exactly whatever they are.
std::string json_string(std::string_view bytes);

// A number, or null when it is not known.
std::string json_number_or_null(bool known, std::uint64_t value);

inline std::string json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace honmon::tool
