#pragma once
// Salvaging a damaged set: the file convert_set would write, with every byte
// that cannot be read or known written as 0x00 and placed where the set's own
// evidence puts it, and a map of those bytes.
//
// The same contract as the rest of the library: no call throws, prints or
// ends the process, and every outcome is a value.
//
// - Reading: each data file is read by positional reads (never mapped); a
//   read that fails is read again in pieces of 2048 bytes (a disc's sector),
//   each failing piece tried `retries` more times, so that only the pieces
//   that fail are lost. A data file that is missing, not a data file, or
//   whose header or block table cannot be read loses its entry's bytes only.
//   A data file copied off a bad disc with GNU ddrescue has zeros where its
//   sectors did not read: its mapfile (given, or NAME.map beside it) marks
//   those ranges as unreadable.
// - Placing: an entry's bytes go where its index record puts them (start in
//   the output, end - start bytes) when the records agree with the set: the
//   first live entry starts right after the directory page, each next one
//   where the one before ends, and every entry whose size its own tokens tell
//   has that size. Otherwise each entry goes right after the entry before,
//   and once an entry's size is not certain every later entry is `unplaced`.
//   Inside a data file a block whose size its tokens do not tell takes the
//   size of the file's other blocks when they all have one size but the last,
//   else what the entry's size in the index leaves for it.
// - Inside a damaged block: the tokens before the lost bytes decode as usual;
//   where the block's size is known the tokens after them decode too, into
//   their places: each literal is known, and a copy is known wherever its
//   source bytes are. Nothing is guessed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <honmon/export.hpp>
#include <honmon/honmon.hpp>

namespace honmon {

// Why bytes of a salvaged output are not known.
enum class loss_cause {
  unreadable,       // the data file's bytes did not read (or its mapfile says they were not rescued)
  missing,          // no data file of the entry's name was found
  not_a_data_file,  // the file found does not start with "SSEDDATA"
  cut_short,        // the data file ends before the bytes the entry needs
  damaged,          // the bytes' place in the entry is lost with the size of a block before them
  unplaced,         // known or not, where these bytes belong is not certain
};

// The one word a map gives for `cause`: "unreadable", "missing",
// "not-a-data-file", "cut-short", "damaged" or "unplaced".
HONMON_API const char* loss_cause_name(loss_cause cause) noexcept;

// A range [begin, end) of the output whose bytes are not known (or, for
// unplaced, not known to be in their place).
struct lost_range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  loss_cause cause = loss_cause::unreadable;
  std::size_t entry = 0;  // the index entry it belongs to, from 0
  std::string name;       // that entry's stored name
  std::string data_file;  // the path its data file opened under; empty when none opened
};

// What a salvage knows of its output: its size and every range that is not
// known, in order, none overlapping, none empty; neighbours of one entry and
// one cause are one range.
struct salvage_map {
  std::uint64_t size = 0;
  std::vector<lost_range> lost;
  std::uint64_t lost_bytes() const noexcept {
    std::uint64_t bytes = 0;
    for (const lost_range& range : lost) bytes += range.end - range.begin;
    return bytes;
  }
  bool whole() const noexcept { return lost.empty(); }
};

struct byte_range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool operator==(const byte_range&) const = default;
};

// The ranges that a GNU ddrescue mapfile marks as not rescued (every status
// but "+"), in order and merged; nothing when `text` is not a mapfile (no
// status line, a line that is not "pos size status", sizes that overflow).
HONMON_API std::optional<std::vector<byte_range>> read_rescue_map(std::string_view text) noexcept;

// `map` as a GNU ddrescue mapfile, as ddrescuelog reads a finished rescue's:
// `comments` as "# " lines, the status line, then "pos size status" lines in
// hexadecimal that cover the output in order, "+" for known bytes and "-"
// for the others, each "-" line after a comment that names its entry, its
// data file and its cause.
HONMON_API std::string rescue_map_text(const salvage_map& map, const std::vector<std::string>& comments);

// A data file's mapfile: the ranges of it that were not rescued.
struct data_file_rescue_map {
  std::string data_file;  // its path; it counts for whichever data file that path opens
  std::vector<byte_range> unread;
  // The mapfile's own path, when it was read from a file: the salvage's map
  // must not be written over it.
  std::optional<std::string> map_file;
};

// Told how far a salvage has come, never by two calls at once, on the
// caller's thread. Returning false stops it with status::stopped.
class HONMON_API salvage_observer {
 public:
  virtual ~salvage_observer() = default;
  // `done` of `total` bytes of the output are written.
  virtual bool progressed(std::uint64_t done, std::uint64_t total) noexcept;
};

struct salvage_options {
  // How many more times a piece of 2048 bytes that fails is read.
  unsigned retries = 2;
  // Mapfiles of data files copied off a bad disc; a data file without one
  // here takes NAME.map beside it, when that is a mapfile.
  std::vector<data_file_rescue_map> rescue_maps;
  // Threads that decode: as decode_options::workers.
  unsigned workers = 0;
  // Set to true from any thread to stop (status::stopped).
  const std::atomic<bool>* stop = nullptr;
  // The file the caller will write the map into: checked and locked as the
  // output is, before anything is written, and refused when it is the output
  // or a data file's mapfile (would_overwrite_input). The caller writes it
  // (begin, append, finish) after the salvage. A failure that concerns it
  // (output_not_created, output_in_use, would_overwrite_input, ...) has its
  // path as the outcome's subject.
  file_sink* map_file = nullptr;
};

// Salvages the set of the index file at `index_path` into `sink` (between
// sink.begin() and sink.finish()), and tells in `map` which bytes are not
// known. The outcome is ok whenever the output was written, whole or not
// (map.whole() tells which); otherwise what convert_set gives when nothing
// can be written: the failures of the index, of the output (a `file_sink`
// gets convert_set's checks against the set's inputs, and its lock),
// write_failed, out_of_memory, stopped.
HONMON_API outcome salvage_set(const std::string& index_path, output_sink& sink, salvage_map& map,
                               const salvage_options& options = {}, salvage_observer* observer = nullptr) noexcept;

}  // namespace honmon
