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

void put(const fs::path& dir, const std::string& name, const bytes& data) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes text(std::uint64_t seed, std::size_t size) { return honmon::dictionary_text(seed, size); }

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
  index_record wrap{1, 0x10, 0x08, {}, std::string(31, 'N')};
  put(root / "index", "empty", assemble_index({}));
  put(root / "index", "three", assemble_index({a, dead, wrap}));
  auto short_record = assemble_index({a, a});
  short_record.resize(short_record.size() - 5);
  put(root / "index", "short-record", short_record);

  put(root / "data_file", "no-blocks", assemble_data_file({}));
  put(root / "data_file", "text-2048", encode_data_file(text(1, 5000), 2048));
  put(root / "data_file", "text-4097", encode_data_file(text(2, 9000), 4097));
  put(root / "data_file", "edges", assemble_data_file({make_block(0x20, {{0, 0, 0x41}, {4079, 3, 0x42}}),
                                                       make_block(0x41, {{4095, 15, 1}, {4080, 2, 2}}),
                                                       make_block(0, {})}));

  for (unsigned i = 0; i < 4; ++i) {
    bytes stream{static_cast<std::uint8_t>(0x20 + i)};
    const auto block = encode_block(text(10 + i, 700 + 300 * i));
    stream.insert(stream.end(), block.tokens.begin(), block.tokens.end());
    put(root / "differential", "text-" + std::to_string(i), stream);
  }
  put(root / "differential", "edges", {0x55, 0, 0, 0x61, 0xFE, 0xFA, 0x62, 0xFF, 0xFF, 0x63, 0xFF, 0x0F, 0x64});

  for (unsigned i = 0; i < 3; ++i) {
    bytes input{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(7 * i)};
    const auto content = text(20 + i, 1500 + 2048 * i);
    input.insert(input.end(), content.begin(), content.end());
    put(root / "round_trip", "text-" + std::to_string(i), input);
  }
  put(root / "round_trip", "one-byte", {0, 0, 'x'});
  return 0;
}
