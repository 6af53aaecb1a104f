// honmon check: opens a set as a conversion would and says whether it is
// whole; with --decode, decodes every block as well.

#include <honmon/reader.hpp>

#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "messages.hpp"

namespace honmon::tool {

namespace {

// Reads the whole output in order: the reader decodes each block, checks
// its size against the one learnt at opening, and decodes ahead.
outcome decode_everything(const set_reader& reader) {
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (std::uint64_t at = 0; at < reader.size();) {
    std::size_t got = 0;
    if (outcome read = reader.read_at(at, buffer, got); !read.ok()) return read;
    if (got == 0) break;
    at += got;
  }
  return {};
}

}  // namespace

int run_check(const command_line& line, console& out) {
  if (line.operands.size() != 1) throw usage_error("check takes one INDEX");
  const std::string& index_path = line.operands[0];
  std::unique_ptr<set_reader> reader;
  if (outcome opened = set_reader::open(index_path, reader); !opened.ok()) return report_outcome(out, opened);
  const bool decode = line.has("--decode");
  if (decode) {
    if (outcome decoded = decode_everything(*reader); !decoded.ok()) return report_outcome(out, decoded);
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
