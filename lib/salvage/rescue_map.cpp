// GNU ddrescue's mapfiles: read, for the data files copied off a bad disc,
// and written, for the map of a salvaged output.

#include <honmon/salvage.hpp>

#include <cstdio>
#include <limits>
#include <new>

namespace honmon {

namespace {

// Hands out views into the text it was given and copies nothing, so that text must outlive each
// line, and each field cut from a line.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}
  // The next line that is neither empty nor a comment.
  bool next(std::string_view& line) {
    while (at_ < text_.size()) {
      std::size_t end = text_.find('\n', at_);
      if (end == std::string_view::npos) end = text_.size();
      line = text_.substr(at_, end - at_);
      // A last line without a newline puts this one past the text's size. The loop tests with <,
      // so that ends the walk.
      at_ = end + 1;
      // Without this a CRLF file's status field would be two bytes, "+\r", and read_map would
      // refuse the line.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos || line[first] == '#') continue;
      line.remove_prefix(first);
      return true;
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The fields of a line, split at blanks.
std::vector<std::string_view> fields_of(std::string_view line) {
  // Each turn finds the next non-blank and then the blank after it, so a run of blanks makes no
  // empty field and a blank line gives no fields.
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t from = line.find_first_not_of(" \t", at);
    if (from == std::string_view::npos) break;
    std::size_t to = line.find_first_of(" \t", from);
    if (to == std::string_view::npos) to = line.size();
    fields.push_back(line.substr(from, to - from));
    at = to;
  }
  return fields;
}

// A number as ddrescue writes it: "0x" and hexadecimal digits, or decimal.
std::optional<std::uint64_t> number_of(std::string_view field) {
  unsigned base = 10;
  // A bare "0x" is too short to count as hexadecimal. It is read as decimal and refused at the x.
  if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
    base = 16;
    field.remove_prefix(2);
  }
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : field) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Tests for overflow before multiplying. In decimal the largest value ends in 5:
    // 1844674407370955161 followed by 5 passes, as (max - 5) / 10 is that same number, while a 6
    // gives a limit one lower and is refused.
    if (digit >= base || value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// A position, a one-character status and perhaps a pass number. A block line such as "0x0 0x200 +"
// fails here because its second field is longer than one character.
bool is_status_line(const std::vector<std::string_view>& fields) {
  if (fields.size() < 2 || fields.size() > 3 || fields[1].size() != 1) return false;
  return number_of(fields[0]) && std::string_view("?*/-FG+").find(fields[1][0]) != std::string_view::npos &&
         (fields.size() == 2 || number_of(fields[2]));
}

// One malformed line refuses the whole text, so a caller never gets half a map. An empty result is
// different: the map was read and marks nothing as unread.
std::optional<std::vector<byte_range>> read_map(std::string_view text) {
  line_reader lines(text);
  std::string_view line;
  if (!lines.next(line) || !is_status_line(fields_of(line))) return std::nullopt;
  std::vector<byte_range> unread;
  while (lines.next(line)) {
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() != 3 || fields[2].size() != 1) return std::nullopt;
    const std::optional<std::uint64_t> pos = number_of(fields[0]);
    const std::optional<std::uint64_t> size = number_of(fields[1]);
    const char status = fields[2][0];
    // Keeps *pos + *size below from wrapping.
    if (!pos || !size || *size > std::numeric_limits<std::uint64_t>::max() - *pos) return std::nullopt;
    // F and G may stand in the status line but not in a block line.
    if (std::string_view("?*/-+").find(status) == std::string_view::npos) return std::nullopt;
    if (status == '+' || *size == 0) continue;
    // Joins a range to the one before when they touch: 0x0 0x200 * and then 0x200 0x100 - give one
    // range, 0x0 to 0x300. Ranges out of order are kept as they come, since only the last one is
    // compared.
    if (!unread.empty() && unread.back().end == *pos) {
      unread.back().end = *pos + *size;
    } else {
      unread.push_back({*pos, *pos + *size});
    }
  }
  return unread;
}

// A text as one comment line: each control byte as a backslash and three
// octal digits, so that no stored name ends the line. Backslashes stay as
// they are: they separate a Windows path.
std::string comment_line(std::string_view text) {
  std::string line = "# ";
  for (const char c : text) {
    // Without the cast a byte of 0x80 or more could be negative and pass for a control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // Room for the backslash, three digits and the closing null; a newline becomes \012.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line + "\n";
}

// Numbers are padded to eight digits and grow to sixteen, so the longest line takes 43 bytes with
// its null.
std::string map_line(std::uint64_t pos, std::uint64_t size, char status) {
  char line[64];
  std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n", static_cast<unsigned long long>(pos),
                static_cast<unsigned long long>(size), status);
  return line;
}

}  // namespace

const char* loss_cause_name(loss_cause cause) noexcept {
  switch (cause) {
    case loss_cause::unreadable: return "unreadable";
    case loss_cause::missing: return "missing";
    case loss_cause::not_a_data_file: return "not-a-data-file";
    case loss_cause::cut_short: return "cut-short";
    case loss_cause::damaged: return "damaged";
    case loss_cause::unplaced: return "unplaced";
  }
  return "unknown";
}

// Running out of memory gives the same answer as a malformed map.
std::optional<std::vector<byte_range>> read_rescue_map(std::string_view text) noexcept {
  try {
    return read_map(text);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Relies on map.lost being in order and without overlaps, since `at` only follows the last range's
// end. With a size of 300 and one loss from 100 to 150 the lines are 0 to 100 rescued, 100 to 150
// bad, and 150 to 300 rescued, without a gap.
std::string rescue_map_text(const salvage_map& map, const std::vector<std::string>& comments) {
  std::string text;
  for (const std::string& comment : comments) text += comment_line(comment);
  text += "# current_pos  current_status  current_pass\n";
  // Must come before the first block line: read_map takes the first line that is not a comment as
  // the status line.
  text += "0x00000000     +               1\n";
  text += "#      pos        size  status\n";
  std::uint64_t at = 0;
  for (const lost_range& range : map.lost) {
    if (range.begin > at) text += map_line(at, range.begin - at, '+');
    const std::string file = range.data_file.empty() ? "no data file" : range.data_file;
    text += comment_line("entry " + std::to_string(range.entry) + " (" + range.name + "), " + file + ": " +
                         loss_cause_name(range.cause));
    text += map_line(range.begin, range.end - range.begin, '-');
    at = range.end;
  }
  if (map.size > at) text += map_line(at, map.size - at, '+');
  return text;
}

}  // namespace honmon
