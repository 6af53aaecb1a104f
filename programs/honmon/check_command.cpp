// honmon check: opens a set as a conversion would and says whether it is
// whole; with --decode, decodes every block as well.

#include <honmon/reader.hpp>

#include <memory>
#include <string>

#include "commands.hpp"
#include "decode_all.hpp"
#include "messages.hpp"

namespace honmon::tool {

int run_check(const command_line& line, console& out) {
  if (line.operands.size() != 1) throw usage_error("check takes one INDEX");
  const std::string& index_path = line.operands[0];
  std::unique_ptr<set_reader> reader;
  if (outcome opened = set_reader::open(index_path, reader); !opened.ok()) return report_outcome(out, opened);
  const bool decode = line.has("--decode");
  if (decode) {
    if (outcome decoded = decode_all(*reader); !decoded.ok()) return report_outcome(out, decoded);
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
