#include <honmon/honmon.hpp>

#include <string>

#include "location/ascii_case.hpp"

namespace honmon {

namespace {

// The bytes that cannot stand in a file name on Linux ("/", NUL) or on
// Windows (the other control bytes and <>:"\|?*), the DEL control byte, and
// "%" itself, so that every replacement reads back as the byte it stands for.
bool must_be_replaced(unsigned char byte) {
  if (byte < 0x20 || byte == 0x7F) return true;
  switch (byte) {
    case '"': case '%': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

void append_replacement(std::string& name, unsigned char byte) {
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  name += '%';
  name += hex_digits[byte >> 4];
  name += hex_digits[byte & 0xF];
}

}  // namespace

std::string entry_file_name(std::size_t entry_number, std::string_view stored_name) {
  std::string name = std::to_string(entry_number);
  if (name.size() < 3) name.insert(0, 3 - name.size(), '0');
  name += '-';
  for (std::size_t at = 0; at < stored_name.size();) {
    const std::size_t size = character_size(stored_name, at);
    const std::string_view character = stored_name.substr(at, size);
    // Windows drops a name's trailing dots and spaces, and would open
    // another file than the one named.
    const bool last = at + size == stored_name.size();
    const auto final_byte = static_cast<unsigned char>(character.back());
    const bool replaced =
        must_be_replaced(final_byte) || (last && size == 1 && (final_byte == '.' || final_byte == ' '));
    for (const char byte : character) {
      if (replaced) {
        append_replacement(name, static_cast<unsigned char>(byte));
      } else {
        name += byte;
      }
    }
    at += size;
  }
  return name;
}

}  // namespace honmon
