#pragma once
// Letter case of plain ASCII, whatever the user's locale: bytes outside A-Z
// and a-z are never letters.

#include <cstdint>
#include <string>
#include <string_view>

namespace honmon {

inline bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
inline char ascii_upper(char c) { return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
inline char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The variant's place in the search order: bit k is set when the k-th letter
// of the name is lower case.
inline std::uint64_t case_variant_number(std::string_view variant) {
  std::uint64_t number = 0;
  unsigned letter = 0;
  for (char c : variant) {
    if (is_ascii_lower(c)) number |= std::uint64_t{1} << letter;
    if (is_ascii_lower(c) || is_ascii_upper(c)) ++letter;
  }
  return number;
}

// Steps to the next variant in search order; false after the last one (all
// lower case).
inline bool next_case_variant(std::string& variant) {
  for (char& c : variant) {
    if (is_ascii_upper(c)) {
      c = ascii_lower(c);
      return true;
    }
    if (is_ascii_lower(c)) c = ascii_upper(c);
  }
  return false;
}

}  // namespace honmon
