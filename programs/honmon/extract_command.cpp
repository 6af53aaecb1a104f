// honmon extract: one entry's decoded bytes into a file or standard output,
// or every live entry into a folder, through the converter's guard and lock.

#include <honmon/reader.hpp>

#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "entry_lookup.hpp"
#include "extract_into.hpp"
#include "messages.hpp"

namespace honmon::tool {

namespace {

// Standard output as a sink: the entry's bytes, in order, as they come.
class standard_output_sink final : public output_sink {
 public:
  explicit standard_output_sink(console& out) : out_(out) {}
  // Stops at the first piece that cannot be written whole; the bytes before it are already out and
  // stay out.
  bool append(std::span<const byte_span> pieces) override {
    for (const byte_span piece : pieces) {
      if (!out_.print({reinterpret_cast<const char*>(piece.data()), piece.size()})) return false;
    }
    return true;
  }

 private:
  // Borrowed: the console must outlive the sink.
  console& out_;
};

// The set, opened once for the whole run.
struct opened_set {
  outcome result;
  std::unique_ptr<set_extraction> extraction;
};

opened_set open_set(const std::string& index_path) {
  opened_set set;
  set.result = set_extraction::open(index_path, set.extraction);
  return set;
}

// A file whose name the program made (an entry's NNN-NAME): whatever
// stands under that name is replaced, never written through.
file_sink made_file(const std::string& path) {
  file_sink::options how;
  how.fresh_file = true;
  return file_sink(path, how);
}

int extract_all(const std::string& index_path, const std::string& directory, console& out) {
  const opened_set set = open_set(index_path);
  if (!set.result.ok()) return report_outcome(out, set.result);
  std::vector<std::size_t> live;
  for (std::size_t n = 0; n < set.extraction->entries().size(); ++n) {
    if (set.extraction->entries()[n].is_live()) live.push_back(n);
  }
  return extract_into(*set.extraction, directory, live, out);
}

// -d DIR: the entries named, each once, in the order given. Every ENTRY
// must name one before anything is written.
int extract_named(const std::string& index_path, const std::vector<std::string>& wanted, const std::string& directory,
                  console& out) {
  const opened_set set = open_set(index_path);
  if (!set.result.ok()) return report_outcome(out, set.result);
  std::vector<std::size_t> numbers;
  try {
    numbers = entries_named(set.extraction->entries(), wanted);
  } catch (const std::runtime_error& e) {
    return report_own(out, e.what());
  }
  return extract_into(*set.extraction, directory, numbers, out);
}

int extract_one(const std::string& index_path, const std::string& wanted, const std::string* output, console& out) {
  const opened_set set = open_set(index_path);
  if (!set.result.ok()) return report_outcome(out, set.result);
  const std::vector<index_entry>& entries = set.extraction->entries();
  std::size_t number = 0;
  try {
    number = entry_named(entries, wanted);
  } catch (const std::runtime_error& e) {
    return report_own(out, e.what());
  }
  if (output != nullptr && *output == "-") {
    if (out.output_is_terminal()) return report_own(out, "refusing to write an entry's bytes to a terminal");
    if (outcome spared = set.extraction->check_standard_output(); !spared.ok()) return report_outcome(out, spared);
    standard_output_sink sink(out);
    const outcome extracted = extract_showing_progress(*set.extraction, number, sink, out);
    return extracted.ok() ? exit_ok : report_outcome(out, extracted, std::string(standard_output_name));
  }
  if (output != nullptr) {
    // A terminal under another name is refused as "-" on one is; a port
    // of Windows (AUX, COM1) holds no file.
    const output_kind kind = kind_of_output(*output);
    if (kind == output_kind::terminal) return report_own(out, "refusing to write an entry's bytes to a terminal");
    if (kind == output_kind::device) return report_own(out, "refusing to write an entry's bytes to a device: " + *output);
    file_sink sink(*output);
    const outcome extracted = extract_showing_progress(*set.extraction, number, sink, out);
    return extracted.ok() ? exit_ok : report_outcome(out, extracted, *output);
  }
  const std::string path = entry_file_name(number, entries[number].name);
  file_sink sink = made_file(path);
  const outcome extracted = extract_showing_progress(*set.extraction, number, sink, out);
  return extracted.ok() ? exit_ok : report_outcome(out, extracted, path);
}

}  // namespace

int run_extract(const command_line& line, console& out) {
  if (line.has("--all") && line.has("--directory")) throw usage_error("give --all DIR or -d DIR, not both");
  if (line.has("--all")) {
    if (line.operands.size() != 1) throw usage_error("extract --all DIR takes one INDEX");
    if (line.value("--all").empty()) throw usage_error("empty --all");
    return extract_all(line.operands[0], line.value("--all"), out);
  }
  if (line.has("--directory")) {
    if (line.operands.size() < 2) throw usage_error("extract -d DIR takes INDEX and one ENTRY or more");
    if (line.value("--directory").empty()) throw usage_error("empty -d");
    const std::vector<std::string> wanted(line.operands.begin() + 1, line.operands.end());
    return extract_named(line.operands[0], wanted, line.value("--directory"), out);
  }
  if (line.operands.size() < 2 || line.operands.size() > 3) {
    throw usage_error("extract takes INDEX, ENTRY and an optional OUTPUT");
  }
  const std::string* output = line.operands.size() == 3 ? &line.operands[2] : nullptr;
  return extract_one(line.operands[0], line.operands[1], output, out);
}

}  // namespace honmon::tool
