// How a terminal reads a text: characters, the controls among them, and
// the columns they take.

#include <array>
#include <cstdint>
#include <utility>

#include "console.hpp"
#include "console_system.hpp"

namespace honmon {

namespace {

// Both ends belong to the range.
struct code_range {
  char32_t first, last;
};

// Combining marks and zero-width characters: no column of their own.
constexpr std::array<code_range, 7> zero_width{{{0x0300, 0x036F}, {0x0483, 0x0489}, {0x200B, 0x200F},
                                                {0x20D0, 0x20FF}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
                                                {0xFE20, 0xFE2F}}};

// East Asian wide and fullwidth characters: two columns each.
constexpr std::array<code_range, 14> wide{{{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF},
                                           {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
                                           {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F},
                                           {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
                                           {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}}};

template <std::size_t n>
bool among(const std::array<code_range, n>& ranges, char32_t code) {
  for (const code_range& r : ranges) {
    if (code >= r.first && code <= r.last) return true;
  }
  return false;
}

std::size_t columns_of(char32_t code) {
  // This test has to come first: U+3099 and U+309A also lie inside the wide range 0x3041 to 0x33FF
  // and would otherwise count two columns.
  if (among(zero_width, code)) return 0;
  return among(wide, code) ? 2 : 1;
}

bool is_c0_or_del(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
bool is_c1_byte(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

// The UTF-8 character at `at`: its size and code, or size 0 when the bytes
// there are no whole, shortest UTF-8 character.
std::pair<std::size_t, char32_t> utf8_character(std::string_view text, std::size_t at) {
  // `at` must be below text.size(), as nothing here checks it.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t size = 0;
  char32_t code = 0;
  char32_t least = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms; 0x80 to 0xBF are
  // continuation bytes and start nothing.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, code = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, code = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (at + size > text.size()) return {0, 0};
  for (std::size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
    code = (code << 6) | (next & 0x3Fu);
  }
  // Refuses what the lead byte alone cannot rule out: E0 80 80 is overlong (0, below 0x800), ED A0
  // 80 is a surrogate (0xD800), and F4 90 80 80 is past the last code point (0x110000).
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
  return {size, code};
}

}  // namespace

terminal_character read_terminal_character(std::string_view text, std::size_t at) {
  // Asked once per process, so a later change of locale or code page does not alter this answer.
  static const bool utf8 = console_system::terminal_reads_utf8();
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {1, is_c0_or_del(byte), 1};
  if (utf8) {
    const auto [size, code] = utf8_character(text, at);
    // Only one byte is consumed, so reading resumes at the very next byte, which may start a whole
    // character.
    if (size == 0) return {1, is_c1_byte(byte), 1};
    // Codes here begin at 0x80, so the one comparison picks out the C1 controls: C2 9B is U+009B
    // and counts as a control.
    return {size, code <= 0x9F, columns_of(code)};
  }
  // A lead byte at the very end of the text has no partner and is read as a single byte.
  if (at + 1 < text.size() && console_system::is_terminal_lead_byte(byte)) return {2, false, 2};
  return {1, is_c1_byte(byte), 1};
}

std::size_t terminal_columns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const terminal_character c = read_terminal_character(text, at);
    columns += c.columns;
    // The size is at least 1, so the loop always ends. With UTF-8, "a" followed by E4 B8 AD gives
    // 1 + 2 = 3 columns; a control such as a tab counts as one.
    at += c.size;
  }
  return columns;
}

}  // namespace honmon
