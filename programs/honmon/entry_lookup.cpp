#include "entry_lookup.hpp"

#include <algorithm>
#include <stdexcept>

namespace honmon::tool {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The character at `at`, as the system reads names.
std::string_view character_at(std::string_view text, std::size_t at) {
  return text.substr(at, name_character_size(text, at));
}

bool same_character(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.size() == 1 ? ascii_lower(a[0]) == ascii_lower(b[0]) : a == b;
}

// A one-byte character's place for a range, in lower case; a two-byte
// character's bytes as they are.
std::string folded(std::string_view c) { return c.size() == 1 ? std::string(1, ascii_lower(c[0])) : std::string(c); }

// Matches `c` against the set that starts after "[" at `at` of `pattern`;
// sets `end` after its "]". False with `end` at npos when it has no "]"
// (then "[" is a character of its own).
bool set_matches(std::string_view pattern, std::size_t at, std::string_view c, std::size_t& end) {
  const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
  if (negated) ++at;
  bool found = false;
  for (bool first = true; at < pattern.size(); first = false) {
    if (pattern[at] == ']' && !first) {
      end = at + 1;
      return found != negated;
    }
    const std::string_view low = character_at(pattern, at);
    at += low.size();
    std::string_view high = low;
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      high = character_at(pattern, at + 1);
      at += 1 + high.size();
    }
    const std::string value = folded(c);
    if (same_character(low, c) || (folded(low) <= value && value <= folded(high) && value.size() == low.size())) {
      found = true;
    }
  }
  end = std::string_view::npos;
  return false;
}

// Whether the pattern's element at `p` (not "*") matches the character `c`;
// sets `next` after the element.
bool matches_one(std::string_view pattern, std::size_t p, std::string_view c, std::size_t& next) {
  if (pattern[p] == '?') {
    next = p + 1;
    return true;
  }
  if (pattern[p] == '[') {
    const bool matched = set_matches(pattern, p + 1, c, next);
    if (next != std::string_view::npos) return matched;
  }
  const std::size_t from = pattern[p] == '\\' && p + 1 < pattern.size() ? p + 1 : p;
  const std::string_view literal = character_at(pattern, from);
  next = from + literal.size();
  return same_character(literal, c);
}

bool all_digits(const std::string& text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string not_live(std::size_t number, const index_entry& entry) {
  return "entry " + std::to_string(number) + " (" + entry.name + ") is not live: it has no data";
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const std::string_view x = character_at(a, i);
    const std::string_view y = character_at(b, j);
    if (!same_character(x, y)) return false;
    i += x.size();
    j += y.size();
  }
  return i == a.size() && j == b.size();
}

bool is_name_pattern(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

bool matches_name_pattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Where the last "*" was, and the name's place it now stands up to: a
  // mismatch later lets that "*" take one more character.
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    const std::string_view c = character_at(name, n);
    if (p < pattern.size()) {
      if (pattern[p] == '*') {
        star = ++p;
        star_name = n;
        continue;
      }
      std::size_t next = p;
      const bool matched = matches_one(pattern, p, c, next);
      if (matched) {
        p = next;
        n += c.size();
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    star_name += character_at(name, star_name).size();
    n = star_name;
    p = star;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::size_t entry_named(const std::vector<index_entry>& entries, const std::string& wanted) {
  if (all_digits(wanted)) {
    const std::size_t number = std::stoul(wanted);
    if (number < entries.size()) {
      if (!entries[number].is_live()) throw std::runtime_error(not_live(number, entries[number]));
      return number;
    }
  }
  std::vector<std::size_t> live_matches;
  std::vector<std::size_t> dead_matches;
  for (std::size_t n = 0; n < entries.size(); ++n) {
    if (!same_name(entries[n].name, wanted)) continue;
    (entries[n].is_live() ? live_matches : dead_matches).push_back(n);
  }
  if (live_matches.size() == 1) return live_matches[0];
  if (live_matches.size() > 1) {
    std::string numbers;
    for (const std::size_t n : live_matches) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
    throw std::runtime_error("the name " + wanted + " is ambiguous: entries " + numbers + "; give a number");
  }
  if (!dead_matches.empty()) throw std::runtime_error(not_live(dead_matches[0], entries[dead_matches[0]]));
  if (all_digits(wanted)) {
    throw std::runtime_error("no entry " + wanted + ": the index has " + std::to_string(entries.size()));
  }
  throw std::runtime_error("no entry named " + wanted);
}

std::vector<std::size_t> entries_named(const std::vector<index_entry>& entries, const std::vector<std::string>& wanted) {
  std::vector<std::size_t> numbers;
  const auto add = [&](std::size_t n) {
    if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
  };
  for (const std::string& one : wanted) {
    const bool names_one = all_digits(one) || std::any_of(entries.begin(), entries.end(), [&](const index_entry& e) {
                             return same_name(e.name, one);
                           });
    if (names_one || !is_name_pattern(one)) {
      add(entry_named(entries, one));
      continue;
    }
    std::size_t matched = 0;
    for (std::size_t n = 0; n < entries.size(); ++n) {
      if (!entries[n].is_live() || !matches_name_pattern(one, entries[n].name)) continue;
      add(n);
      ++matched;
    }
    if (matched == 0) throw std::runtime_error("no live entry matches " + one);
  }
  return numbers;
}

}  // namespace honmon::tool
