#include "entry_lookup.hpp"

#include <stdexcept>
#include <string_view>

namespace honmon::tool {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool all_digits(const std::string& text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string not_live(std::size_t number, const index_entry& entry) {
  return "entry " + std::to_string(number) + " (" + entry.name + ") is not live: it has no data";
}

}  // namespace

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
    if (!same_ignoring_ascii_case(entries[n].name, wanted)) continue;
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

}  // namespace honmon::tool
