// honmon check: opens a set as a conversion would and says whether it is
// whole; with --decode, decodes every block as well; with --json, as one
// JSON object.

#include <honmon/reader.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "commands.hpp"
#include "decode_all.hpp"
#include "json.hpp"
#include "messages.hpp"
#include "progress.hpp"

namespace honmon::tool {

namespace {

// What a check found: the set's outcome, and what it learnt of the set.
struct finding {
  outcome result;
  bool index_read = false;
  std::size_t entries = 0;
  std::size_t live = 0;
  std::uint64_t size = 0;
};

// Every block decoded, with the progress on a terminal.
outcome decode_showing_progress(const set_reader& reader, console& out) {
  std::atomic<std::uint64_t> done{0};
  const progress shown(out, reader.size(), done);
  return decode_all(reader, &done);
}

finding check_set(const std::string& index_path, bool decode, console& out) {
  finding found;
  std::unique_ptr<set_reader> reader;
  reader_options options;
  options.refuse_standard_output = true;
  found.result = set_reader::open(index_path, reader, options);
  if (found.result.ok() && decode) found.result = decode_showing_progress(*reader, out);
  if (found.result.ok()) {
    found.index_read = true;
    found.entries = reader->entries().size();
    found.live = reader->live_ranges().size();
    found.size = reader->size();
    return found;
  }
  // The counts of a set with a fault, from its index alone.
  const set_index index = read_set_index(index_path);
  found.index_read = index.result.ok();
  found.entries = index.entries.size();
  found.live = index.live_count;
  return found;
}

std::string summary_line(const std::string& index_path, const finding& found, bool decode, bool on_terminal) {
  return shown(index_path, on_terminal) + ": whole, " + std::to_string(found.entries) +
         (found.entries == 1 ? " entry (" : " entries (") + std::to_string(found.live) + " live), " +
         std::to_string(found.size) + " bytes converted" + (decode ? ", every block decoded" : "") + "\n";
}

// {"index": ..., "whole": ..., "entries": ..., "live": ..., "size": ...,
//  "decoded": ..., "status": ..., "message": ...} on one line.
std::string json_summary(const std::string& index_path, const finding& found, bool decode) {
  const bool whole = found.result.ok();
  std::string message = whole ? std::string() : failure_message(failure_of(found.result, {}));
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return "{\"index\": " + json_string(index_path) + ", \"whole\": " + json_bool(whole) +
         ", \"entries\": " + json_number_or_null(found.index_read, found.entries) +
         ", \"live\": " + json_number_or_null(found.index_read, found.live) +
         ", \"size\": " + json_number_or_null(whole, found.size) + ", \"decoded\": " + json_bool(whole && decode) +
         ", \"status\": " + json_string(status_name(found.result.code)) +
         ", \"message\": " + (whole ? std::string("null") : json_string(message)) + "}\n";
}

}  // namespace

int run_check(const command_line& line, console& out) {
  if (line.operands.size() != 1) throw usage_error("check takes one INDEX");
  const std::string& index_path = line.operands[0];
  const bool decode = line.has("--decode");
  const finding found = check_set(index_path, decode, out);
  // Nothing, not even a finding, goes where it would change the set.
  if (found.result.code == status::would_overwrite_input) return report_outcome(out, found.result);
  if (line.has("--json")) {
    if (!out.print(json_summary(index_path, found, decode))) return report_unwritable_output(out);
    return found.result.ok() ? exit_ok : exit_failed;
  }
  if (!found.result.ok()) return report_outcome(out, found.result);
  return out.print(summary_line(index_path, found, decode, out.output_is_terminal())) ? exit_ok
                                                                                    : report_unwritable_output(out);
}

}  // namespace honmon::tool
