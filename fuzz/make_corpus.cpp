// make-fuzz-corpus DIR: writes the seed corpora of the fuzz targets, small
// valid inputs made with the project's own builders and encoder.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/dictionary_text.hpp"
#include <honmon/pack.hpp>

namespace {

using bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Creates the folder and any missing parents first, since a stream cannot create them. Opening for
// output empties an existing file, so a second run replaces each seed of the same name.
void put(const fs::path& dir, const std::string& name, const bytes& data) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes text(std::uint64_t seed, std::size_t size) { return honmon::dictionary_text(seed, size); }

// A set for fuzz_set: the flags byte, then each piece after its 16-bit length.
bytes set_input(std::uint8_t flags, const std::vector<bytes>& pieces) {
  bytes input{flags};
  for (const bytes& piece : pieces) {
    // High byte first, as next_piece in fuzz_set reads it: 900 bytes, 0x0384, go out as 03 84. The
    // cast keeps the low 8 bits, so a piece must stay below 65536 bytes for its length to be
    // right.
    input.push_back(static_cast<std::uint8_t>(piece.size() >> 8));
    input.push_back(static_cast<std::uint8_t>(piece.size()));
    input.insert(input.end(), piece.begin(), piece.end());
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace honmon;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];

  index_record a{0x71, 5, 9, {0xC1, 0xC2, 0xC3, 0xC4}, "DATA1"};
  index_record dead{0, 0, 7, {}, "GONE"};
  // The end, 0x08, lies before the start, 0x10, so the end minus start that fuzz_index checks
  // against the length goes below zero.
  index_record wrap{1, 0x10, 0x08, {}, std::string(31, 'N')};
  put(root / "index", "empty", assemble_index({}));
  put(root / "index", "three", assemble_index({a, dead, wrap}));
  auto short_record = assemble_index({a, a});
  // The header still counts two records but the second is no longer whole, so fuzz_index reads one
  // and leaves its loop.
  short_record.resize(short_record.size() - 5);
  put(root / "index", "short-record", short_record);

  put(root / "data_file", "no-blocks", assemble_data_file({}));
  put(root / "data_file", "text-2048", encode_data_file(text(1, 5000), 2048));
  put(root / "data_file", "text-4097", encode_data_file(text(2, 9000), 4097));
  // The last block has no tokens, the case in which the batch decoder produces nothing and adds no
  // piece for the writer.
  put(root / "data_file", "edges", assemble_data_file({make_block(0x20, {{0, 0, 0x41}, {4079, 3, 0x42}}),
                                                       make_block(0x41, {{4095, 15, 1}, {4080, 2, 2}}),
                                                       make_block(0, {})}));

  for (unsigned i = 0; i < 4; ++i) {
    // The fill byte is not given to encode_block. That does no harm here, because
    // fuzz_differential compares two decoders with each other and not with the text.
    bytes stream{static_cast<std::uint8_t>(0x20 + i)};
    const auto block = encode_block(text(10 + i, 700 + 300 * i));
    stream.insert(stream.end(), block.tokens.begin(), block.tokens.end());
    put(root / "differential", "text-" + std::to_string(i), stream);
  }
  // One fill byte and 12 more, so the target counts (13 - 1) / 3 = 4 tokens.
  put(root / "differential", "edges", {0x55, 0, 0, 0x61, 0xFE, 0xFA, 0x62, 0xFF, 0xFF, 0x63, 0xFF, 0x0F, 0x64});

  for (unsigned i = 0; i < 3; ++i) {
    // These two bytes choose the block size: for i = 1 they read as 0x0107, which gives
    // min_block_size + 263.
    bytes input{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(7 * i)};
    const auto content = text(20 + i, 1500 + 2048 * i);
    input.insert(input.end(), content.begin(), content.end());
    put(root / "round_trip", "text-" + std::to_string(i), input);
  }
  // One byte of content after the two size bytes: the encoder refuses it, which takes the target
  // through its catch branch.
  put(root / "round_trip", "one-byte", {0, 0, 'x'});

  // Entries of 4 bytes: the name (0 to 2: the data files, 3: missing, 4: with
  // a slash, 5: empty), the start, the kind, the end.
  const bytes three_entries = {0, 0x08, 1, 0x20, 1, 0, 2, 0, 2, 0x20, 3, 0x40, 1, 0x10, 0, 0x11};
  const std::vector<bytes> files = {encode_data_file(text(30, 900), 512), encode_data_file(text(31, 700), 300),
                                    encode_data_file(text(32, 1200), 1024)};
  const std::vector<bytes> whole = {three_entries, files[0], files[1], files[2]};
  put(root / "set", "three-files", set_input(0, whole));
  put(root / "set", "older-output", set_input(1, whole));
  put(root / "set", "output-is-a-data-file", set_input(2, whole));
  put(root / "set", "output-shadows-a-data-file", set_input(3, whole));
  // No pieces follow the index, so none of the three data files is written.
  put(root / "set", "missing-and-forbidden-names", set_input(0, {{3, 1, 0, 2, 4, 1, 0, 2, 5, 1, 0, 2}}));
  // The empty second piece holds the place of dat0, which is written with no bytes. Without it
  // files[1] would become dat0 instead of DAT1, the name in this index.
  put(root / "set", "index-as-it-stands",
      set_input(4, {assemble_index({index_record{0, 0x800, 0x900, {}, "DAT1"}}), {}, files[1]}));
  return 0;
}
