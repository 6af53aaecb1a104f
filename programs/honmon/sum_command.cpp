// honmon sum: the SHA-256 sums of the converted file and of every entry's
// file, in the format that `sha256sum -c` reads, named as a mount names
// them (HONMON, entries/NNN-NAME); with --check, a comparison with such a
// manifest, writing nothing.

#include <honmon/reader.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "messages.hpp"
#include "sha256.hpp"

namespace honmon::tool {

namespace {

// The names of the files a mount of the set shows, with the sum of each.
using sums = std::vector<std::pair<std::string, std::string>>;

constexpr char whole_file_name[] = "HONMON";
constexpr char entries_folder[] = "entries/";

// Reads the whole output once, in order, into the sum of the whole file
// and the sum of the entry whose range it is in.
outcome sum_set(const set_reader& reader, sums& result) {
  const std::vector<entry_range>& ranges = reader.live_ranges();
  std::vector<sha256> entry_sums(ranges.size());
  sha256 whole;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::size_t entry = 0;
  for (std::uint64_t at = 0; at < reader.size();) {
    std::size_t got = 0;
    if (outcome read = reader.read_at(at, buffer, got); !read.ok()) return read;
    if (got == 0) break;
    whole.add(std::span(buffer.data(), got));
    for (std::uint64_t piece = at; piece < at + got;) {
      while (entry < ranges.size() && ranges[entry].end <= piece) ++entry;
      if (entry == ranges.size()) break;
      const std::uint64_t begin = std::max(piece, ranges[entry].begin);
      const std::uint64_t end = std::min(at + got, ranges[entry].end);
      if (begin >= end) break;
      entry_sums[entry].add(std::span(buffer.data() + (begin - at), static_cast<std::size_t>(end - begin)));
      piece = end;
    }
    at += got;
  }
  result.emplace_back(whole_file_name, whole.hex_digest());
  for (std::size_t n = 0; n < ranges.size(); ++n) {
    const std::size_t number = ranges[n].entry;
    result.emplace_back(entries_folder + entry_file_name(number, reader.entries()[number].name),
                        entry_sums[n].hex_digest());
  }
  return {};
}

bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A manifest in sha256sum's format, "DIGEST  NAME" (or "DIGEST *NAME") a
// line, by name. Throws the line for the user when a line is not so.
std::map<std::string, std::string> read_manifest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("can't open: " + path);
  std::map<std::string, std::string> manifest;
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const bool well_formed = line.size() > 66 && is_hex_digest(std::string_view(line).substr(0, 64)) &&
                             line[64] == ' ' && (line[65] == ' ' || line[65] == '*');
    if (!well_formed) {
      throw std::runtime_error("honmon: " + path + ":" + std::to_string(number) + ": not a line of sha256sum");
    }
    manifest[line.substr(66)] = lower_case(line.substr(0, 64));
  }
  if (in.bad()) throw std::runtime_error("can't read: " + path);
  return manifest;
}

// One line for each file whose sum differs from the manifest's, or that
// only one of them has.
std::string differences(const sums& set_sums, std::map<std::string, std::string> manifest, bool on_terminal) {
  std::string text;
  for (const auto& [name, digest] : set_sums) {
    const auto listed = manifest.find(name);
    if (listed == manifest.end()) {
      text += shown(name, on_terminal) + ": not in the manifest\n";
      continue;
    }
    if (listed->second != digest) text += shown(name, on_terminal) + ": FAILED\n";
    manifest.erase(listed);
  }
  for (const auto& [name, digest] : manifest) text += shown(name, on_terminal) + ": not in the set\n";
  return text;
}

}  // namespace

int run_sum(const command_line& line, console& out) {
  if (line.operands.size() != 1) throw usage_error(line.has("--check") ? "sum --check MANIFEST takes one INDEX"
                                                                       : "sum takes one INDEX");
  std::map<std::string, std::string> manifest;
  if (line.has("--check")) {
    try {
      manifest = read_manifest(line.value("--check"));
    } catch (const std::runtime_error& e) {
      out.report(shown(e.what(), out.error_is_terminal()) + "\n");
      return exit_failed;
    }
  }
  std::unique_ptr<set_reader> reader;
  reader_options options;
  options.refuse_standard_output = true;
  if (outcome opened = set_reader::open(line.operands[0], reader, options); !opened.ok()) {
    return report_outcome(out, opened);
  }
  sums set_sums;
  if (outcome summed = sum_set(*reader, set_sums); !summed.ok()) return report_outcome(out, summed);
  if (line.has("--check")) {
    const std::string text = differences(set_sums, std::move(manifest), out.output_is_terminal());
    if (!out.print(text)) return report_unwritable_output(out);
    return text.empty() ? exit_ok : exit_failed;
  }
  std::string text;
  for (const auto& [name, digest] : set_sums) text += digest + "  " + shown(name, out.output_is_terminal()) + "\n";
  return out.print(text) ? exit_ok : report_unwritable_output(out);
}

}  // namespace honmon::tool
