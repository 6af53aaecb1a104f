#pragma once
// The stored names that a data file can have on every system: no "/",
// "\\" or ":", no reserved device name of Windows, and no trailing dot or
// space (which Windows drops, opening another file than the one named).
// Header-only, for the converter and for the encoder's own program alike.

#include <string_view>

#include "location/ascii_case.hpp"

namespace honmon {

// CON, nul.txt, "AUX .dat", com1, LPT9.x, COM¹ (superscript one, two and
// three, in UTF-8 or as the single bytes of the Latin code pages): Windows
// opens the device, whatever directory is named before it.
inline bool names_a_windows_device(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = ascii_upper(base);
  const std::string_view prefix = std::string_view(upper).substr(0, 3);
  if (upper.size() == 3) return prefix == "CON" || prefix == "PRN" || prefix == "AUX" || prefix == "NUL";
  if (prefix != "COM" && prefix != "LPT") return false;
  const std::string_view number = std::string_view(upper).substr(3);
  for (std::string_view digit : {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
    if (number == digit) return true;
  }
  return number.size() == 1 && number[0] >= '1' && number[0] <= '9';
}

// Whether Windows can create and open a file of this name at all: none of
// its bytes is a control byte (below 0x20) or one of * ? < > | ", which no
// Windows file name holds. (The bytes are taken one by one: on Windows a
// double-byte code page's second byte may be 0x7C, '|', and is a part of
// its character there.)
inline bool opens_on_windows(std::string_view name) {
  bool opens = true;
  for_each_single_byte(name, [&](char c) {
    const bool forbidden = std::string_view("*?<>|\"").find(c) != std::string_view::npos;
    if (static_cast<unsigned char>(c) < 0x20 || forbidden) opens = false;
  });
  return opens;
}

// Whether a name means the same file on every system: none of the above.
inline bool reads_back_everywhere(std::string_view name) {
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return false;
  return !names_a_windows_device(name);
}

}  // namespace honmon
