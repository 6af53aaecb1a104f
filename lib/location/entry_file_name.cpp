#include <honmon/honmon.hpp>

#include <string>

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
  for (std::size_t at = 0; at < stored_name.size(); ++at) {
    const auto byte = static_cast<unsigned char>(stored_name[at]);
    // Windows drops a name's trailing dots and spaces, and would open
    // another file than the one named.
    const bool last = at + 1 == stored_name.size();
    if (must_be_replaced(byte) || (last && (byte == '.' || byte == ' '))) {
      append_replacement(name, byte);
    } else {
      name += static_cast<char>(byte);
    }
  }
  return name;
}

}  // namespace honmon
