#pragma once
// Letter case of plain ASCII, whatever the user's locale: bytes outside A-Z
// and a-z are never letters. Names are read a character at a time in the
// code page through which they reach the system, so that the second byte of
// a two-byte character (on Windows) is never taken for a letter.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace honmon {

inline bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
inline char ascii_upper(char c) { return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
inline char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of the character that starts at `at`: 2 for a lead byte that a
// second byte follows, otherwise 1.
inline std::size_t character_size(std::string_view s, std::size_t at) {
  return at + 1 < s.size() && platform::is_lead_byte(static_cast<unsigned char>(s[at])) ? 2 : 1;
}

// Calls `visit` with every single-byte character of `s` (a reference to it
// when `s` may change); the bytes of two-byte characters are passed over.
template <class Text, class Visit>
void for_each_single_byte(Text& s, Visit visit) {
  for (std::size_t at = 0; at < s.size(); at += character_size(s, at)) {
    if (character_size(s, at) == 1) visit(s[at]);
  }
}

inline std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for_each_single_byte(out, [](char& c) { c = ascii_upper(c); });
  return out;
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for_each_single_byte(out, [](char& c) { c = ascii_lower(c); });
  return out;
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The variant's place in the search order: bit k is set when the k-th letter
// of the name is lower case.
inline std::uint64_t case_variant_number(std::string_view variant) {
  std::uint64_t number = 0;
  unsigned letter = 0;
  for_each_single_byte(variant, [&](char c) {
    if (is_ascii_lower(c)) number |= std::uint64_t{1} << letter;
    if (is_ascii_lower(c) || is_ascii_upper(c)) ++letter;
  });
  return number;
}

// Steps to the next variant in search order; false after the last one (all
// lower case).
inline bool next_case_variant(std::string& variant) {
  for (std::size_t at = 0; at < variant.size(); at += character_size(variant, at)) {
    if (character_size(variant, at) != 1) continue;
    char& c = variant[at];
    if (is_ascii_upper(c)) {
      c = ascii_lower(c);
      return true;
    }
    if (is_ascii_lower(c)) c = ascii_upper(c);
  }
  return false;
}

}  // namespace honmon
