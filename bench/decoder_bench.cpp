// The block decoder measured in memory: the fast decoder and the plain
// reference decoder side by side on the same blocks, in turn within each
// round (A B A B ...).
//
//   decoder_bench [--mib N] [--rounds N] [--set text|nearest|zero|fifteen|file]
//                 [--data-file PATH] [--fast-only]
//
// --data-file adds the blocks of a data file on disk (for one, a set of real
// files packed by honmonpack) as the set "file", up to --mib of its output.
//
// --fast-only decodes the sets once with the fast decoder, for counting its
// instructions under callgrind (bench/count-instructions.sh).

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_support.hpp"
#include <honmon/block.hpp>
#include "reference/reference_decoder.hpp"

namespace honmon::bench {
namespace {

struct block_set {
  const char* key;  // for --set
  const char* name;
  std::vector<raw_block> blocks;
};

// Decodes every block once; returns the bytes produced.
// Not inlined, so that callgrind can count everything beneath it: the
// decoder keeps its rare paths in sections of their own.
[[gnu::noinline]] std::size_t decode_all(const block_set& set, block_decoder_fn decode, std::vector<std::uint8_t>& buffer,
                                         std::uint64_t& checksum) {
  std::size_t produced = 0;
  for (const raw_block& block : set.blocks) {
    const auto count = static_cast<std::uint32_t>(block.tokens.size() / 3);
    const std::size_t n = decode({block.tokens.data(), count, block.fill}, buffer.data());
    checksum += buffer[window_size + n / 2];
    produced += n;
  }
  return produced;
}

unsigned be16(const std::vector<std::uint8_t>& b, std::size_t at) { return unsigned{b[at]} << 8 | b[at + 1]; }

// The blocks of a data file, in table order, until they produce `bytes`.
std::vector<raw_block> data_file_blocks(const char* path, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<raw_block> blocks;
  if (file.size() < 64) return blocks;
  const unsigned count = be16(file, 22);
  std::size_t produced = 0;
  for (unsigned i = 0; i < count && produced < bytes && 64 + 4 * i + 4 <= file.size(); ++i) {
    const std::size_t at = (std::size_t{be16(file, 64 + 4 * i)} << 16) | be16(file, 64 + 4 * i + 2);
    if (at + 5 > file.size()) break;
    const std::size_t tokens = be16(file, at + 2);
    if (at + 5 + 3 * tokens > file.size()) break;
    raw_block block;
    block.fill = file[at + 4];
    block.tokens.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 5),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 5 + 3 * tokens));
    for (std::size_t t = 0; t < tokens; ++t) produced += (block.tokens[3 * t + 1] & 0x0F) + 1u;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace
}  // namespace honmon::bench

int main(int argc, char** argv) {
  using namespace honmon;
  using namespace honmon::bench;
  std::size_t mib = 256;
  int rounds = 5;
  bool fast_only = false;
  std::string only_set;
  const char* data_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--mib") && i + 1 < argc) mib = std::strtoul(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--fast-only")) fast_only = true;
    else if (!std::strcmp(argv[i], "--set") && i + 1 < argc) only_set = argv[++i];
    else if (!std::strcmp(argv[i], "--data-file") && i + 1 < argc) data_file = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--mib N] [--rounds N] [--set text|nearest|zero|fifteen|file] [--data-file PATH] [--fast-only]\n", argv[0]);
      return 2;
    }
  }
  const std::size_t bytes = mib << 20;
  std::fprintf(stderr, "preparing %zu MiB of packed text, twice, and two adversarial sets...\n", mib);
  std::vector<block_set> sets;
  auto wanted = [&](const char* key) { return only_set.empty() || only_set == key; };
  if (wanted("text")) sets.push_back({"text", "dictionary text", packed_text_blocks(bytes, 16384)});
  if (wanted("nearest")) {
    sets.push_back({"nearest", "text, nearest matches", packed_text_blocks(bytes, 16384, match_policy::nearest)});
  }
  if (wanted("zero")) sets.push_back({"zero", "every token length 0", uniform_length_blocks(0, bytes / 4)});
  if (wanted("fifteen")) sets.push_back({"fifteen", "every token length 15", uniform_length_blocks(15, bytes)});
  if (data_file != nullptr && wanted("file")) sets.push_back({"file", "blocks of the data file", data_file_blocks(data_file, bytes)});
  std::vector<std::uint8_t> buffer(block_buffer_size(max_block_tokens));
  std::uint64_t checksum = 0;

  if (fast_only) {
    for (const auto& set : sets) {
      const std::size_t produced = decode_all(set, decode_block, buffer, checksum);
      std::printf("%-22s decoded %zu bytes\n", set.name, produced);
    }
    return checksum == 42 ? 1 : 0;
  }

  const block_decoder_fn decoders[] = {decode_block, reference_decode_block};
  std::printf("%-22s %10s %10s %10s %10s   (MiB/s of decoded output, median of %d rounds)\n", "set", "fast",
              "fast min", "fast max", "reference", rounds);
  for (const auto& set : sets) {
    std::size_t produced = 0;
    std::vector<double> seconds[2];
    for (int round = 0; round < rounds; ++round) {
      for (int d = 0; d < 2; ++d) {
        seconds[d].push_back(time_rounds(1, [&] { produced = decode_all(set, decoders[d], buffer, checksum); }).median);
      }
    }
    for (auto& each : seconds) std::sort(each.begin(), each.end());
    const double scale = static_cast<double>(produced) / (1 << 20);
    const auto median = [&](int d) { return seconds[d][seconds[d].size() / 2]; };
    std::printf("%-22s %10.0f %10.0f %10.0f %10.0f   fast/reference = %.1fx\n", set.name, scale / median(0),
                scale / seconds[0].back(), scale / seconds[0].front(), scale / median(1), median(1) / median(0));
  }
  std::fprintf(stderr, "(checksum %llu)\n", static_cast<unsigned long long>(checksum));
  return 0;
}
