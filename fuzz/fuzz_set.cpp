// A whole set on disk, made from arbitrary bytes, converted into a file by
// convert_set and a file_sink: the index, the case search, the output's
// guard and the file sink all take part. Converted twice, once with the
// fast block decoder and once with the plain reference decoder, it must end
// alike: status, subject, listing, opened paths and every output byte. The
// inputs are never changed, and an output that converted whole holds what a
// memory sink receives, with nothing of an older file behind it. The reader
// opens the same set exactly when a conversion into memory succeeds, fails
// with that conversion's outcome otherwise, and reads its bytes, in pieces.
//
// The input: a flags byte, then up to four pieces, each a 16-bit big-endian
// length and its bytes (the last may be cut short): the index, then the data
// files dat0, DAT1 and Dat2. The flags choose the output (0: a new file, 1:
// a longer file already there, 2: DAT1 itself, 3: Dat0, the name of dat0 in
// another case) and, in bit 2, whether the index is the first piece as it
// stands or built from it, 4 bytes an entry (a name of the set or a missing
// or forbidden one, the start byte, the kind, the end byte).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>
#include <honmon/reader.hpp>

#include "format/block_decoder_choice.hpp"
#include "format/big_endian.hpp"
#include "format/index_file.hpp"
#include "reference/reference_decoder.hpp"

namespace {

using namespace honmon;
using bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const char* const disk_names[] = {"dat0", "DAT1", "Dat2"};
const char* const output_names[] = {"OUT", "OUT", "DAT1", "Dat0"};

struct fuzzed_set {
  bytes index;
  std::vector<std::optional<bytes>> data{3};
  unsigned output_choice = 0;
  bool older_output = false;  // a longer file already lies where the output goes
};

// The next length-prefixed piece, or nothing past the end of the input.
std::optional<bytes> next_piece(const std::uint8_t*& at, const std::uint8_t* end) {
  if (end - at < 2) return std::nullopt;
  const std::size_t wanted = load_be16(at);
  at += 2;
  const std::size_t size = std::min<std::size_t>(wanted, static_cast<std::size_t>(end - at));
  bytes piece(at, at + size);
  at += size;
  return piece;
}

bytes built_index(const bytes& specs) {
  const char* const names[] = {"DAT0", "dat1", "DaT2", "MISSING", "sub/DAT0", ""};
  std::vector<index_record> records;
  for (std::size_t i = 0; i + 4 <= specs.size() && records.size() < 16; i += 4) {
    index_record record;
    record.name = names[specs[i] % std::size(names)];
    record.start = specs[i + 1];
    record.kind = specs[i + 2];
    record.end = specs[i + 3];
    records.push_back(record);
  }
  return assemble_index(records);
}

fuzzed_set read_input(const std::uint8_t* data, std::size_t size) {
  fuzzed_set set;
  const std::uint8_t* at = data + 1;
  const std::uint8_t* const end = data + size;
  set.output_choice = data[0] & 3u;
  set.older_output = set.output_choice == 1;
  const bytes first = next_piece(at, end).value_or(bytes{});
  set.index = data[0] & 4u ? first : built_index(first);
  for (auto& file : set.data) file = next_piece(at, end);
  return set;
}

std::vector<index_entry> live_entries(const bytes& index) {
  std::vector<index_entry> live;
  const auto count = read_index_header(index);
  for (std::size_t i = 0; count && i < *count; ++i) {
    const std::size_t at = index_header_size + i * index_record_size;
    if (at + index_record_size > index.size()) break;
    index_entry entry = read_index_entry(std::span(index).subspan(at).first<index_record_size>());
    if (entry.is_live()) live.push_back(std::move(entry));
  }
  return live;
}

// The most a data file can decode to: every table entry naming a block of
// every token the file could hold.
std::size_t largest_output(const bytes& file) {
  if (file.size() < data_header_size) return 0;
  const std::size_t blocks = load_be16(&file[data_block_count_offset]);
  return blocks * (max_copy_length + 1) * (file.size() / token_size + 1);
}

// Sets that could write more than this are left out: they only take time.
constexpr std::size_t most_output = std::size_t{32} << 20;

bool small_enough(const fuzzed_set& set) {
  std::size_t total = 0;
  for (const index_entry& entry : live_entries(set.index)) {
    for (std::size_t i = 0; i < set.data.size(); ++i) {
      if (set.data[i] && names_collide(entry.name, disk_names[i])) total += largest_output(*set.data[i]);
    }
    if (total > most_output) return false;
  }
  return true;
}

void put(const fs::path& path, const bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

std::optional<bytes> contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of this process's own, removed when it ends.
class scratch_dir {
 public:
  scratch_dir() : path_(fs::temp_directory_path() / ("honmon-fuzz-set-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_ / "sub");
  }
  ~scratch_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& work_dir() {
  static const scratch_dir dir;
  return dir.path();
}

// The set written afresh, nothing else beside it.
void lay_out(const fuzzed_set& set) {
  for (const auto& entry : fs::directory_iterator(work_dir())) {
    if (entry.path().filename() != "sub") fs::remove_all(entry.path());
  }
  put(work_dir() / "x.idx", set.index);
  for (std::size_t i = 0; i < set.data.size(); ++i) {
    if (set.data[i]) put(work_dir() / disk_names[i], *set.data[i]);
  }
  if (set.older_output) put(work_dir() / "OUT", bytes(40000, 0xEE));
}

class recording_observer final : public set_observer {
 public:
  bool entry_listed(unsigned number, const index_entry& entry) noexcept override {
    events += std::to_string(number) + " " + entry.name + "\n";
    return true;
  }
  bool data_file_opened(const std::string& path) noexcept override {
    events += "opening " + path + "\n";
    return true;
  }
  std::string events;
};

struct run {
  outcome result;
  std::string events;
  std::optional<bytes> output;
  bool operator==(const run& other) const {
    return result.code == other.result.code && result.subject == other.result.subject &&
           events == other.events && output == other.output;
  }
};

run convert_once(const fuzzed_set& set, block_decoder_fn decode, unsigned workers) {
  lay_out(set);
  internal::use_block_decoder(decode);
  recording_observer observer;
  const fs::path output = work_dir() / output_names[set.output_choice];
  run done;
  {
    file_sink sink(output.string());
    done.result = convert_set((work_dir() / "x.idx").string(), sink, {workers}, &observer);
  }
  internal::use_block_decoder(nullptr);
  done.events = std::move(observer.events);
  done.output = contents_of(output);
  // The inputs are as they were: the index, and each data file there that
  // a live entry names (any other file in the folder may be the output).
  if (contents_of(work_dir() / "x.idx") != set.index) __builtin_trap();
  const auto live = live_entries(set.index);
  for (std::size_t i = 0; i < set.data.size(); ++i) {
    const bool input = set.data[i] && std::any_of(live.begin(), live.end(), [&](const index_entry& e) {
                         return names_collide(e.name, disk_names[i]);
                       });
    if (input && contents_of(work_dir() / disk_names[i]) != set.data[i]) __builtin_trap();
  }
  return done;
}

// Reads in pieces of `step` bytes, some past the end, and compares.
void check_reader(const fuzzed_set& set, std::size_t step) {
  lay_out(set);
  const std::string index = (work_dir() / "x.idx").string();
  memory_sink memory;
  const outcome converted = convert_set(index, memory);
  std::unique_ptr<set_reader> reader;
  const outcome opened = set_reader::open(index, reader, {std::size_t{64} << 10, 2});
  if (opened.code != converted.code || opened.subject != converted.subject) __builtin_trap();
  if (!opened.ok()) return;
  const bytes& expected = memory.bytes();
  if (reader->size() != expected.size()) __builtin_trap();
  bytes piece(step);
  for (std::size_t at = 0; at < expected.size() + step; at += step) {
    std::size_t got = 0;
    if (!reader->read_at(at, piece, got).ok()) __builtin_trap();
    const std::size_t wanted = at < expected.size() ? std::min(step, expected.size() - at) : 0;
    if (got != wanted || !std::equal(piece.begin(), piece.begin() + static_cast<long>(got),
                                     expected.begin() + static_cast<long>(std::min(at, expected.size())))) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzzed_set set = read_input(data, size);
  if (!small_enough(set)) return 0;
  const run fast = convert_once(set, decode_block, 2);
  const run plain = convert_once(set, reference_decode_block, 1);
  if (!(fast == plain)) __builtin_trap();
  if (fast.result.ok()) {
    // What the file holds is what a memory sink receives.
    lay_out(set);
    memory_sink memory;
    if (!convert_set((work_dir() / "x.idx").string(), memory).ok() || fast.output != memory.bytes()) {
      __builtin_trap();
    }
  }
  check_reader(set, 1 + (size * 7919) % 6000);
  return 0;
}
