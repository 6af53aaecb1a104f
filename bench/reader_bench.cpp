// The reader against the conversion, side by side in one run, in rounds that
// alternate between the two (A B A B):
//   reader_bench INDEX ROUNDS OUTPUT
// - opening a set (index, data files, block tables, every block's size)
//   against a whole conversion into the file OUTPUT, and into memory;
// - random 4 KiB reads per second, the cache cold (reads anywhere in the
//   file) and warm (reads within a range the cache holds), on 1 and 4
//   threads; and a cold read against its floor, the positional read of one
//   block's tokens and their decoding, for the same blocks;
// - the whole file read in order in 128 KiB reads, against convert_set into
//   a memory sink, and into a sink that only copies each piece (the same
//   copying that a read into a caller's buffer does).

#include <honmon/honmon.hpp>
#include <honmon/reader.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "content/dictionary_text.hpp"
#include "format/data_header.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using honmon::outcome;
using honmon::set_reader;

struct spread {
  std::vector<double> seconds;
  double median() const {
    auto sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double min() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double max() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

template <class F>
double seconds_of(F&& run) {
  const auto start = clock_type::now();
  run();
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void check(const outcome& result, const char* what) {
  if (result.ok()) return;
  std::fprintf(stderr, "%s: %s %s\n", what, honmon::status_name(result.code), result.subject.c_str());
  std::exit(1);
}

std::unique_ptr<set_reader> open_reader(const char* index, const honmon::reader_options& options = {}) {
  std::unique_ptr<set_reader> reader;
  check(set_reader::open(index, reader, options), "open");
  return reader;
}

// Copies every piece into one buffer of its own, as a read into a caller's
// buffer does, and keeps nothing.
class copying_sink final : public honmon::output_sink {
 public:
  bool append(std::span<const honmon::byte_span> pieces) override {
    for (const honmon::byte_span& piece : pieces) {
      for (std::size_t at = 0; at < piece.size(); at += buffer_.size()) {
        const std::size_t n = std::min(buffer_.size(), piece.size() - at);
        std::memcpy(buffer_.data(), piece.data() + at, n);
      }
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(std::size_t{1} << 20);
};

void print_row(const char* name, const spread& s) {
  std::printf("%-44s %9.4f %9.4f %9.4f\n", name, s.median(), s.min(), s.max());
}

// Random 4 KiB reads from `threads` threads, `per_thread` each, at offsets
// in [from, from + span): the reads per second of all of them together.
double random_reads_per_second(const set_reader& reader, unsigned threads, std::size_t per_thread, std::uint64_t from,
                               std::uint64_t span, std::uint64_t seed) {
  constexpr std::size_t read_size = 4096;
  const double seconds = seconds_of([&] {
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < threads; ++t) {
      readers.emplace_back([&, t] {
        honmon::seeded_random random(seed * 64 + t);
        std::vector<std::uint8_t> buffer(read_size);
        for (std::size_t i = 0; i < per_thread; ++i) {
          std::size_t got = 0;
          check(reader.read_at(from + random.below(span - read_size), buffer, got), "read");
        }
      });
    }
    for (std::thread& r : readers) r.join();
  });
  return static_cast<double>(threads * per_thread) / seconds;
}

// The floor of a cold read: one block's positional read of its header and
// tokens, and its decoding, for `count` random blocks of the data file at
// `path`. Seconds per block.
double block_read_and_decode_seconds(const std::string& path, std::size_t count, std::uint64_t seed) {
  const honmon::file_source file(path);
  std::vector<std::uint8_t> header(honmon::data_header_size);
  file.read_at(0, header.data(), header.size());
  const std::size_t blocks = *honmon::read_data_header(header);
  std::vector<std::uint8_t> table(honmon::block_table_entry_size * blocks);
  file.read_at(honmon::data_header_size, table.data(), table.size());
  const honmon::block_table offsets{table.data(), blocks};
  std::vector<std::uint8_t> tokens(honmon::block_header_size + honmon::token_size * honmon::max_block_tokens);
  std::vector<std::uint8_t> output(honmon::block_buffer_size(honmon::max_block_tokens));
  // The blocks and their token counts first, as the reader knows them from
  // its scan: what is timed is one positional read and one decoding each.
  honmon::seeded_random random(seed);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> picked;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t at = offsets.offset(random.below(blocks)) + honmon::block_header_skip;
    file.read_at(at, tokens.data(), honmon::block_header_size);
    picked.emplace_back(at, honmon::read_block_header(tokens.data()).token_count);
  }
  std::size_t produced = 0;
  const double seconds = seconds_of([&] {
    for (const auto& [at, token_count] : picked) {
      file.read_at(at, tokens.data(), honmon::block_header_size + honmon::token_size * token_count);
      const honmon::block_header head = honmon::read_block_header(tokens.data());
      produced += honmon::decode_block({tokens.data() + honmon::block_header_size, head.token_count, head.fill},
                                       output.data());
    }
  });
  if (produced == 0) std::printf("(no bytes)\n");
  return seconds / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s INDEX ROUNDS OUTPUT\n", argv[0]);
    return 2;
  }
  const char* index = argv[1];
  const int rounds = std::atoi(argv[2]);
  const std::string output = argv[3];

  // Opening against converting, A B A B.
  spread open_times, convert_file, convert_times, sequential, convert_memory, convert_copy;
  std::uint64_t size = 0;
  for (int r = 0; r < rounds; ++r) {
    open_times.seconds.push_back(seconds_of([&] { size = open_reader(index)->size(); }));
    convert_file.seconds.push_back(seconds_of([&] {
      honmon::file_sink sink(output);
      check(honmon::convert_set(index, sink), "convert");
    }));
    convert_times.seconds.push_back(seconds_of([&] {
      honmon::memory_sink sink;
      check(honmon::convert_set(index, sink), "convert");
    }));
  }
  // The whole file in order, A B C A B C.
  for (int r = 0; r < rounds; ++r) {
    sequential.seconds.push_back(seconds_of([&] {
      const auto reader = open_reader(index);
      std::vector<std::uint8_t> buffer(std::size_t{128} << 10);
      for (std::uint64_t at = 0; at < reader->size(); at += buffer.size()) {
        std::size_t got = 0;
        check(reader->read_at(at, buffer, got), "read");
      }
    }));
    convert_memory.seconds.push_back(seconds_of([&] {
      honmon::memory_sink sink;
      check(honmon::convert_set(index, sink), "convert");
    }));
    convert_copy.seconds.push_back(seconds_of([&] {
      copying_sink sink;
      check(honmon::convert_set(index, sink), "convert");
    }));
  }

  std::printf("%-44s %9s %9s %9s   (%d rounds, seconds; %llu bytes)\n", "run", "median", "min", "max", rounds,
              static_cast<unsigned long long>(size));
  print_row("open the set", open_times);
  print_row("convert_set into a file", convert_file);
  print_row("convert_set into a memory sink", convert_times);
  print_row("read it all in order, 128 KiB reads", sequential);
  print_row("convert_set into a memory sink (again)", convert_memory);
  print_row("convert_set into a sink that copies", convert_copy);

  // Random reads: cold anywhere in the file, warm within 4 MiB that the
  // (default, 8 MiB) cache holds once read.
  std::printf("\nrandom 4 KiB reads per second (median of %d rounds, min, max):\n", rounds);
  const std::uint64_t warm_span = std::uint64_t{4} << 20;
  for (const unsigned threads : {1u, 4u}) {
    for (const bool warm : {false, true}) {
      spread rates;
      for (int r = 0; r < rounds; ++r) {
        const auto reader = open_reader(index);
        const std::uint64_t from = warm ? reader->size() / 2 : 0;
        const std::uint64_t span = warm ? warm_span : reader->size();
        if (warm) random_reads_per_second(*reader, 1, 4000, from, span, 99);  // fills the cache
        rates.seconds.push_back(random_reads_per_second(*reader, threads, 20000 / threads, from, span,
                                                        static_cast<std::uint64_t>(r)));
      }
      std::printf("  %-10s %u thread%s %12.0f %12.0f %12.0f\n", warm ? "warm" : "cold", threads,
                  threads == 1 ? ": " : "s:", rates.median(), rates.min(), rates.max());
    }
  }
  // A cold read on one thread, with no cache and no reading ahead, against
  // its floor: both per read, A B A B.
  spread cold_read, floor;
  for (int r = 0; r < rounds; ++r) {
    const auto reader = open_reader(index, {0, 1});
    cold_read.seconds.push_back(
        1.0 / random_reads_per_second(*reader, 1, 20000, 0, reader->size(), 1000 + static_cast<std::uint64_t>(r)));
    floor.seconds.push_back(block_read_and_decode_seconds(reader->data_file_paths().front(), 20000,
                                                          2000 + static_cast<std::uint64_t>(r)));
  }
  std::printf("\none read, microseconds (median, min, max):\n");
  std::printf("  cold 4 KiB read, no cache:          %8.2f %8.2f %8.2f\n", cold_read.median() * 1e6,
              cold_read.min() * 1e6, cold_read.max() * 1e6);
  std::printf("  one block's positional read+decode: %8.2f %8.2f %8.2f\n", floor.median() * 1e6, floor.min() * 1e6,
              floor.max() * 1e6);

  std::printf("\nratios of medians:\n");
  std::printf("  cold read / one block's read and decoding:          %.2f\n", cold_read.median() / floor.median());
  std::printf("  open / conversion into a file:                      %.3f\n",
              open_times.median() / convert_file.median());
  std::printf("  open / conversion into a memory sink:               %.3f\n",
              open_times.median() / convert_times.median());
  std::printf("  open / conversion into a copying sink:              %.3f\n",
              open_times.median() / convert_copy.median());
  std::printf("  read in order / convert_set into a memory sink:     %.2f\n",
              sequential.median() / convert_memory.median());
  std::printf("  read in order / convert_set into a copying sink:    %.2f\n",
              sequential.median() / convert_copy.median());
  return 0;
}
