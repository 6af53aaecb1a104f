/*
 * Turns one line of text into a rule, then folds the rules that hold for a file into a single
 * file_view. parse_rule checks the word count against the shapes table before fill_numbers indexes
 * the words, so that order must stay. view_of keeps no state: its caller passes the bytes read so
 * far, and read_fails tests one read against the ranges gathered.
 */
#include "rules.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace honmon::fault_fs {

namespace {

// The whole word must be digits: from_chars takes no sign or leading space for an unsigned value
// and reports overflow, and the check on where it stopped refuses "12x".
bool parse_number(const std::string& word, std::uint64_t& value) {
  const char* end = word.data() + word.size();
  const auto [stop, failed] = std::from_chars(word.data(), end, value);
  return failed == std::errc() && stop == end && !word.empty();
}

struct rule_shape {
  std::string_view name;
  fault what;
  std::size_t numbers;  // after the path
};
constexpr rule_shape shapes[] = {
    {"eio", fault::eio, 2}, {"slow", fault::slow, 1}, {"vanish", fault::vanish, 0}, {"shrink", fault::shrink, 1}};

bool fill_numbers(rule& made, const std::vector<std::string>& words, std::string& error) {
  std::uint64_t first = 0;
  std::uint64_t second = no_limit;
  if (made.what != fault::vanish && !parse_number(words[2], first)) {
    error = "not a number: " + words[2];
    return false;
  }
  // "-" leaves second at no_limit, which stands for the end of the file.
  if (made.what == fault::eio && words[3] != "-" && !parse_number(words[3], second)) {
    error = "not a number: " + words[3];
    return false;
  }
  switch (made.what) {
    case fault::eio: made.start = first, made.end = second; break;
    // Capped before the cast, so that a huge number cannot wrap to a short delay.
    case fault::slow: made.milliseconds = static_cast<unsigned>(std::min<std::uint64_t>(first, 600000)); break;
    case fault::shrink: made.size = first; break;
    case fault::vanish: break;
  }
  return true;
}

}  // namespace

std::string relative(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(path);
}

std::optional<rule> parse_rule(std::string_view line, std::string& error) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  const auto shape = std::find_if(std::begin(shapes), std::end(shapes), [&](const rule_shape& candidate) {
    return !words.empty() && words[0] == candidate.name;
  });
  if (shape == std::end(shapes)) {
    error = "no such fault: " + std::string(line);
    return std::nullopt;
  }
  // The fault and the path are two words, so eio needs 4, or 6 with "after" at words[4].
  const std::size_t plain = 2 + shape->numbers;
  const bool has_after = words.size() == plain + 2 && words[plain] == "after";
  if (words.size() != plain && !has_after) {
    error = "wrong number of words: " + std::string(line);
    return std::nullopt;
  }
  rule made;
  made.what = shape->what;
  made.path = words[1] == "*" ? "*" : relative(words[1]);
  if (!fill_numbers(made, words, error)) return std::nullopt;
  if (has_after && !parse_number(words[plain + 1], made.after)) {
    error = "not a number: " + words[plain + 1];
    return std::nullopt;
  }
  return made;
}

bool file_view::read_fails(std::uint64_t offset, std::uint64_t length) const {
  // Without this, an empty read at 5000 would count as touching 4096..6144.
  if (length == 0) return false;
  return std::any_of(bad_ranges.begin(), bad_ranges.end(), [&](const auto& range) {
    return offset < range.second && range.first < offset + length;
  });
}

file_view view_of(const std::vector<rule>& rules, const std::string& path, std::uint64_t bytes_read) {
  file_view view;
  for (const rule& each : rules) {
    if ((each.path != "*" && each.path != path) || bytes_read < each.after) continue;
    switch (each.what) {
      case fault::eio: view.bad_ranges.emplace_back(each.start, each.end); break;
      // Where several rules hold, the longest delay wins, and below, the smallest size.
      case fault::slow: view.delay_milliseconds = std::max(view.delay_milliseconds, each.milliseconds); break;
      case fault::vanish: view.vanished = true; break;
      case fault::shrink: view.size_limit = std::min(view.size_limit, each.size); break;
    }
  }
  return view;
}

}  // namespace honmon::fault_fs
