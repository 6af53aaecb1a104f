// honmon salvage: every byte of a damaged set that can be known, in its
// place, into OUTPUT, and a GNU ddrescue mapfile of the rest.

#include <honmon/salvage.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "messages.hpp"
#include "progress.hpp"

namespace honmon::tool {

namespace {

constexpr unsigned most_retries = 1000;

unsigned retries_of(const std::string& text) {
  // The order matters: only one to four digits reach std::stoul, so it can neither fail to parse
  // nor go out of range. Signs and spaces, which std::stoul would take, are refused. "1000"
  // passes, "1001" fails by value and "00005" by length.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(text) > most_retries) {
    throw usage_error("--retries takes a whole number from 0 to " + std::to_string(most_retries) + ": " + text);
  }
  return static_cast<unsigned>(std::stoul(text));
}

// FILE=MAP: the data file FILE and the ranges its mapfile MAP says were not
// rescued. Throws the reason, as a line for the user.
data_file_rescue_map rescue_map_of(const std::string& given) {
  // The first '=' splits, so MAP may contain more of them but FILE may not: "a=b=c" is the data
  // file "a" with the mapfile "b=c".
  const std::size_t equals = given.find('=');
  // Both sides must be there: "=m" and "f=" are refused like a value without any '='.
  if (equals == std::string::npos || equals == 0 || equals + 1 == given.size()) {
    throw usage_error("--rescue-map takes FILE=MAP: " + given);
  }
  data_file_rescue_map map;
  map.data_file = given.substr(0, equals);
  map.map_file = given.substr(equals + 1);
  std::ifstream file(*map.map_file, std::ios::binary);
  // Not a usage_error: run_salvage tells the two apart, and a file that fails to open gets a plain
  // report without the hint to read the help.
  if (!file) throw std::runtime_error("can't open: " + *map.map_file);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw std::runtime_error("can't read: " + *map.map_file);
  const std::optional<std::vector<byte_range>> unread = read_rescue_map(text);
  // Only a missing result means that the text is no mapfile. An empty list of ranges is accepted.
  if (!unread) throw std::runtime_error(*map.map_file + ": not a GNU ddrescue mapfile");
  map.unread = *unread;
  return map;
}

// Rebuilt from the parsed line for the mapfile's header: single options, then repeated ones, then
// operands, so the order can differ from what was typed.
std::string command_text(const command_line& line) {
  std::string text = "honmon salvage";
  for (const auto& [name, value] : line.options) {
    // Left to the next loop, which writes each of the values, so that none appears twice.
    if (line.repeated.count(name) != 0) continue;
    text += " " + name + (value ? " " + *value : "");
  }
  for (const auto& [name, values] : line.repeated) {
    for (const std::string& value : values) text += " " + name + " " + value;
  }
  for (const std::string& operand : line.operands) text += " " + operand;
  return text;
}

std::vector<std::string> map_header(const std::string& index, const command_line& line, const salvage_map& map) {
  // With a size of 10000 and one lost range of 2048 bytes, the last line reads "Known: 7952 bytes
  // of 10000; not known: 2048 bytes in 1 ranges".
  const std::uint64_t lost = map.lost_bytes();
  return {std::string("Mapfile. Created by honmon salvage ") + version(),
          "Set: " + index,
          "Command line: " + command_text(line),
          "Known: " + std::to_string(map.size - lost) + " bytes of " + std::to_string(map.size) + "; not known: " +
              std::to_string(lost) + " bytes in " + std::to_string(map.lost.size()) + " ranges"};
}

// The bytes written, for the progress line on a terminal.
class shown_progress final : public salvage_observer {
 public:
  explicit shown_progress(console& out) : line_(out, 0, done_) {}
  bool progressed(std::uint64_t done, std::uint64_t total) noexcept override {
    try {
      // If this throws, total_known_ stays false and the next call tries again. The exception must
      // not leave a noexcept function, which would end the process.
      if (!total_known_) line_.set_total(total);
      total_known_ = true;
    } catch (const std::exception&) {
      // The line keeps going without its total.
    }
    // Relaxed is enough: the count stands alone, and no other data is published through it.
    done_.store(done, std::memory_order_relaxed);
    return true;
  }

 private:
  // Declared before line_, which is constructed with it: members are built in this order and
  // destroyed in reverse, so the counter outlives the line.
  std::atomic<std::uint64_t> done_{0};
  progress line_;
  bool total_known_ = false;
};

int write_map(console& out, file_sink& sink, const std::string& text) {
  // Borrows the bytes of text, which the caller keeps alive until this function returns, after
  // sink.finish().
  const byte_span piece(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (sink.begin() != status::ok) return report_outcome(out, {status::output_not_created}, sink.path());
  // A failed append skips finish(), and either failure is reported as a failed write.
  if (!sink.append(std::span(&piece, 1)) || sink.finish() != status::ok) {
    return report_outcome(out, {status::write_failed}, sink.path());
  }
  return exit_ok;
}

}  // namespace

int run_salvage(const command_line& line, console& out) {
  if (line.operands.size() != 2) throw usage_error("salvage takes INDEX and OUTPUT");
  const std::string& index = line.operands[0];
  const std::string& output_path = line.operands[1];
  const std::string map_path = line.has("--map") ? line.value("--map") : output_path + ".map";
  // Only an explicit empty --map gets here, since the default ends in ".map".
  if (map_path.empty()) throw usage_error("empty --map");
  salvage_options options;
  if (line.has("--retries")) options.retries = retries_of(line.value("--retries"));
  if (line.repeated.count("--rescue-map") != 0) {
    for (const std::string& given : line.repeated.at("--rescue-map")) {
      try {
        options.rescue_maps.push_back(rescue_map_of(given));
      } catch (const std::runtime_error& e) {
        // usage_error is caught by this handler too. Thrown on, it reaches run(), which adds the
        // usage hint and returns the usage status.
        if (dynamic_cast<const usage_error*>(&e) != nullptr) throw;
        return report_own(out, e.what());
      }
    }
  }
  file_sink output(output_path);
  file_sink map_file(map_path);
  // salvage_set is given the map's sink before it starts, though the map's text can be made only
  // after it has filled map.
  options.map_file = &map_file;
  salvage_map map;
  outcome result;
  {
    // Lives only in this block, so that the progress line is gone before anything below is
    // reported.
    shown_progress shown(out);
    result = salvage_set(index, output, map, options, &shown);
  }
  // Two files are being written, so the subject decides which path the message names; whatever is
  // not the map counts as the output.
  if (!result.ok()) return report_outcome(out, result, result.subject == map_path ? map_path : output_path);
  // Written for a whole set too, and before the count of lost bytes is reported, so that the
  // report never names a map that failed to be written.
  if (const int written = write_map(out, map_file, rescue_map_text(map, map_header(index, line, map)));
      written != exit_ok) {
    return written;
  }
  if (map.whole()) return exit_ok;
  return report_own(out, std::to_string(map.lost_bytes()) + " bytes in " + std::to_string(map.lost.size()) +
                             (map.lost.size() == 1 ? " range" : " ranges") + " not known, written as 0x00; map: " +
                             map_path);
}

}  // namespace honmon::tool
