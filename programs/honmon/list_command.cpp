// honmon list: every entry of an index, with what the set's opening learns
// of its data file, as a table or as JSON.

#include <honmon/reader.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.hpp"
#include "json.hpp"
#include "messages.hpp"

namespace honmon::tool {

namespace {

// One row of the table, its cells as they are printed.
struct row {
  std::string number, live, name, size, range, data_file;
};

std::string decimal(std::uint64_t value) { return std::to_string(value); }

std::string hex_bytes(const std::array<std::uint8_t, 4>& bytes) {
  // Four bytes of two digits each, and the terminating null.
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

// Matches by the index's entry number, since survey.files may hold fewer items than the index has
// entries. The pointer is into `survey` and lasts as long as its files do; null means the entry
// has no file there.
const data_file_survey* survey_of(const set_survey& survey, std::size_t entry) {
  for (const data_file_survey& file : survey.files) {
    if (file.entry == entry) return &file;
  }
  return nullptr;
}

// Only a file that was found shows its path; the two failures known here add their reason after
// it, and other statuses show the path alone.
std::string data_file_cell(const data_file_survey& file, bool on_terminal) {
  if (file.result.code == status::data_file_not_found) return "(none found)";
  std::string cell = shown(file.path, on_terminal);
  if (file.result.code == status::not_data_file) cell += " (not a data file)";
  if (file.result.code == status::data_file_cut_short) cell += " (cut short)";
  return cell;
}

std::vector<row> table_rows(const set_survey& survey, bool on_terminal) {
  std::vector<row> rows{{"entry", "live", "name", "size", "in the output", "data file"}};
  for (std::size_t n = 0; n < survey.entries.size(); ++n) {
    const index_entry& entry = survey.entries[n];
    row r{decimal(n), entry.is_live() ? "yes" : "no", shown(entry.name, on_terminal), "-", "-", "-"};
    if (const data_file_survey* file = survey_of(survey, n)) {
      // Size and range are learnt apart. If the second of three files is cut short, the third
      // still shows its size, but no range, since its place in the output depends on the size of
      // the one before.
      if (file->result.ok()) r.size = decimal(file->decoded_size);
      if (file->placed) r.range = decimal(file->range.begin) + "-" + decimal(file->range.end);
      r.data_file = data_file_cell(*file, on_terminal);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Cells are padded to the columns the terminal shows them in, so that a
// name of multi-byte UTF-8 characters keeps the table's columns straight.
std::string pad_right(const std::string& text, std::size_t width) {
  const std::size_t columns = terminal_columns(text);
  return text + std::string(width > columns ? width - columns : 0, ' ');
}

std::string pad_left(const std::string& text, std::size_t width) {
  const std::size_t columns = terminal_columns(text);
  return std::string(width > columns ? width - columns : 0, ' ') + text;
}

// "4 entries (3 live), 1850 bytes": the sizes shown above, added up.
std::string totals_line(const set_survey& survey) {
  std::uint64_t bytes = 0;
  for (const data_file_survey& file : survey.files) {
    if (file.result.ok()) bytes += file.decoded_size;
  }
  const std::size_t entries = survey.entries.size();
  return decimal(entries) + (entries == 1 ? " entry (" : " entries (") + decimal(survey.files.size()) + " live), " +
         decimal(bytes) + (bytes == 1 ? " byte\n" : " bytes\n");
}

std::string table(const set_survey& survey, bool on_terminal) {
  const std::vector<row> rows = table_rows(survey, on_terminal);
  std::size_t number = 0, live = 0, name = 0, size = 0, range = 0;
  for (const row& r : rows) {
    number = std::max(number, terminal_columns(r.number));
    live = std::max(live, terminal_columns(r.live));
    name = std::max(name, terminal_columns(r.name));
    size = std::max(size, terminal_columns(r.size));
    range = std::max(range, terminal_columns(r.range));
  }
  std::string text;
  for (const row& r : rows) {
    text += pad_left(r.number, number) + "  " + pad_right(r.live, live) + "  " + pad_right(r.name, name) + "  " +
            pad_left(r.size, size) + "  " + pad_right(r.range, range) + "  " + r.data_file + "\n";
  }
  return text + totals_line(survey);
}

std::string json_object(const set_survey& survey, std::size_t n) {
  const index_entry& entry = survey.entries[n];
  const data_file_survey* file = survey_of(survey, n);
  std::string o = "{\"entry\": " + decimal(n) + ", \"live\": " + (entry.is_live() ? "true" : "false") +
                  ", \"name\": " + json_string(entry.name) + ", \"kind\": " + decimal(entry.kind) +
                  ", \"start\": " + decimal(entry.start) + ", \"end\": " + decimal(entry.end) +
                  ", \"length\": " + decimal(entry.length) + ", \"attributes\": \"" + hex_bytes(entry.attributes) +
                  "\"";
  // Three cases: no survey of the entry gives null for both path and status; a file not found
  // gives a null path but a status; otherwise both are strings.
  const bool found = file != nullptr && file->result.code != status::data_file_not_found;
  o += ", \"data_file\": " + (found ? json_string(file->path) : std::string("null"));
  o += ", \"status\": " + (file != nullptr ? json_string(status_name(file->result.code)) : std::string("null"));
  const bool whole = file != nullptr && file->result.ok();
  const bool placed = file != nullptr && file->placed;
  // The value is evaluated even when it will print as null, so each conditional keeps a null
  // `file` from being dereferenced.
  o += ", \"decoded_size\": " + json_number_or_null(whole, whole ? file->decoded_size : 0);
  o += ", \"output_begin\": " + json_number_or_null(placed, placed ? file->range.begin : 0);
  o += ", \"output_end\": " + json_number_or_null(placed, placed ? file->range.end : 0);
  return o + "}";
}

std::string json(const set_survey& survey) {
  std::string text = "[\n";
  // No comma after the last object, which JSON forbids; an index without entries gives an empty
  // array.
  for (std::size_t n = 0; n < survey.entries.size(); ++n) {
    text += json_object(survey, n) + (n + 1 < survey.entries.size() ? ",\n" : "\n");
  }
  return text + "]\n";
}

// The failures that leave nothing to list: the index's, and a standard
// output that writes into the set.
bool nothing_to_list(const outcome& result) {
  switch (result.code) {
    case status::index_not_opened:
    case status::not_index_file:
    case status::index_cut_short:
    case status::out_of_memory:
    case status::would_overwrite_input: return true;
    default: return false;
  }
}

}  // namespace

int run_list(const command_line& line, console& out) {
  if (line.operands.size() != 1) throw usage_error("list takes one INDEX");
  reader_options options;
  options.refuse_standard_output = true;
  const set_survey survey = survey_set(line.operands[0], options);
  if (nothing_to_list(survey.result)) return report_outcome(out, survey.result);
  const std::string text = line.has("--json") ? json(survey) : table(survey, out.output_is_terminal());
  return out.print(text) ? exit_ok : report_unwritable_output(out);
}

}  // namespace honmon::tool
