// honmon check: opens a set as a conversion would and says whether it is
// whole; with --decode, decodes every block as well.

#include <honmon/reader.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "messages.hpp"
#include "progress.hpp"

namespace honmon::tool {

namespace {

// Decodes each distinct block once, as the reader's decode_every_block
// does, with its progress on a terminal.
outcome decode_everything(const set_reader& reader, console& out) {
  std::atomic<std::uint64_t> done{0};
  const progress shown(out, reader.size(), done);
  return reader.decode_every_block(&done);
}

}  // namespace

int run_check(const command_line& line, console& out) {
  if (line.operands.size() != 1) throw usage_error("check takes one INDEX");
  const std::string& index_path = line.operands[0];
  std::unique_ptr<set_reader> reader;
  if (outcome opened = set_reader::open(index_path, reader); !opened.ok()) return report_outcome(out, opened);
  const bool decode = line.has("--decode");
  if (decode) {
    if (outcome decoded = decode_everything(*reader, out); !decoded.ok()) return report_outcome(out, decoded);
  }
  const std::size_t entries = reader->entries().size();
  const std::string summary = shown(index_path, out.output_is_terminal()) + ": whole, " +
                              std::to_string(entries) + (entries == 1 ? " entry (" : " entries (") +
                              std::to_string(reader->live_ranges().size()) + " live), " +
                              std::to_string(reader->size()) + " bytes converted" +
                              (decode ? ", every block decoded" : "") + "\n";
  return out.print(summary) ? exit_ok : report_unwritable_output(out);
}

}  // namespace honmon::tool
