// Stopping a conversion at any point, and a bound on the output's size:
// either ends it with a status of its own, the sink holding whole blocks
// only, and the reader refuses a set larger than its bound.

#include <gtest/gtest.h>

#include <honmon/honmon.h>
#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>
#include <honmon/reader.hpp>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "content/dictionary_text.hpp"
#include "support/decoding.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::size_t block_bytes = 4096;  // decoded bytes in every block but a file's last
// Not a multiple of block_bytes, so every file ends in a short block: 610 full blocks make 2498560
// bytes and the last holds the other 1440.
constexpr std::size_t file_bytes = 2'500'000;
constexpr std::size_t file_count = 3;
constexpr std::size_t page_bytes = 2048;

// Sets a flag at a chosen call: entry `n` listed, file `n` named, or the
// sink's `n`th append.
struct stop_point {
  // How n counts depends on the kind: an entry's own number as the observer receives it, files
  // from 0, appends from 1. With never, n is not looked at.
  enum { never, entry, file, append } at = never;
  std::size_t n = 0;
};

class stopping_observer final : public set_observer {
 public:
  stopping_observer(stop_point point, std::atomic<bool>& stop) : point_(point), stop_(stop) {}
  bool entry_listed(unsigned number, const index_entry&) noexcept override {
    if (point_.at == stop_point::entry && number == point_.n) stop_.store(true);
    return true;
  }
  bool data_file_opened(const std::string&) noexcept override {
    if (point_.at == stop_point::file && files_++ == point_.n) stop_.store(true);
    return true;
  }

 private:
  stop_point point_;
  std::atomic<bool>& stop_;
  std::size_t files_ = 0;
};

class stopping_sink final : public output_sink {
 public:
  stopping_sink(stop_point point, std::atomic<bool>& stop) : point_(point), stop_(stop) {}
  bool append(std::span<const byte_span> pieces) override {
    // Bytes are copied before the flag is set, so held_when_stopped includes the append that
    // triggered the stop.
    for (const byte_span& piece : pieces) held.insert(held.end(), piece.begin(), piece.end());
    if (point_.at == stop_point::append && ++appends_ == point_.n) {
      stop_.store(true);
      held_when_stopped = held.size();
    }
    return true;
  }
  bytes held;
  std::size_t held_when_stopped = 0;

 private:
  stop_point point_;
  std::atomic<bool>& stop_;
  std::size_t appends_ = 0;
};

class StopAndLimit : public ::testing::Test {
 protected:
  // Packs three files and works out the output they must give, so that the tests can compare any
  // prefix of it. boundaries is filled in ascending order, which the binary searches below rely
  // on.
  StopAndLimit() {
    std::vector<index_record> records;
    expected.resize(page_bytes);
    boundaries.push_back(page_bytes);
    for (std::size_t i = 0; i < file_count; ++i) {
      const bytes content = dictionary_text(30 + i, file_bytes);
      const std::string name = "PART" + std::to_string(i) + ".DAT";
      testing::write_file(dir / name, encode_data_file(content, block_bytes));
      index_record record;
      record.start = 1;
      record.name = name;
      records.push_back(record);
      for (std::size_t at = block_bytes; at < content.size(); at += block_bytes) {
        // expected does not hold this file yet, so its size is where the file starts: the first
        // block of the first file ends at 2048 + 4096 = 6144. The file's own end is added once,
        // after the loop.
        boundaries.push_back(expected.size() + at);
      }
      expected.insert(expected.end(), content.begin(), content.end());
      boundaries.push_back(expected.size());
    }
    testing::write_file(index, assemble_index(records));
    memory_sink whole;
    EXPECT_TRUE(convert_set(index, whole).ok());
    // Only the page is taken from the converter; the rest of expected is the content that was
    // packed, so a decoding error cannot hide in both sides of a comparison.
    std::copy_n(whole.bytes().begin(), page_bytes, expected.begin());
  }

  // Every byte held is the conversion's, and it ends where a block ends.
  void expect_whole_blocks(const bytes& held, const std::string& what) const {
    // std::equal below reads as many bytes of expected as held has, so a longer held must be ruled
    // out first. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_LE(held.size(), expected.size()) << what;
    EXPECT_TRUE(std::equal(held.begin(), held.end(), expected.begin())) << what;
    EXPECT_TRUE(held.empty() || std::binary_search(boundaries.begin(), boundaries.end(), held.size()))
        << what << ": " << held.size() << " bytes is not a block's end";
  }

  // Must stay above index, whose initializer uses it: members are initialized in the order of
  // declaration.
  testing::temp_dir dir;
  const std::string index = dir / "dict.idx";
  bytes expected;
  std::vector<std::size_t> boundaries;  // where the page and every block end in the output
};

TEST_F(StopAndLimit, AStopFlagEndsTheConversionAtAnyPointWithWholeBlocksOnly) {
  struct stop_case {
    const char* what;
    stop_point point;
    std::size_t most_held;  // at most this many bytes reach the sink
  };
  const std::size_t one_file = page_bytes + file_bytes;
  // The flag goes up at entry 1, with no output expected yet; when file 1 or 2 is named, after
  // 2502048 or 5002048 bytes; or at the second append, which must leave at least the end of the
  // first file unwritten.
  const stop_case cases[] = {
      {"during the index", {stop_point::entry, 1}, 0},
      {"between the first two files", {stop_point::file, 1}, one_file},
      {"between the last two files", {stop_point::file, 2}, one_file + file_bytes},
      {"inside the first file", {stop_point::append, 2}, one_file - 1},
  };
  for (const unsigned workers : {1u, 4u}) {
    for (const stop_case& c : cases) {
      const std::string what = std::string(c.what) + ", " + std::to_string(workers) + " workers";
      std::atomic<bool> stop{false};
      stopping_observer observer(c.point, stop);
      stopping_sink sink(c.point, stop);
      decode_options options;
      options.workers = workers;
      options.stop = &stop;
      EXPECT_EQ(convert_set(index, sink, options, &observer).code, status::stopped) << what;
      expect_whole_blocks(sink.held, what);
      EXPECT_LE(sink.held.size(), c.most_held) << what;
      // A stop on a file's opening has an exact result: the files before it are complete and
      // nothing of the new one is written.
      if (c.point.at == stop_point::file) {
        EXPECT_EQ(sink.held.size(), c.most_held) << what;
      }
      if (c.point.at == stop_point::append) {
        // Within one batch of blocks, and the writes held for it.
        EXPECT_LE(sink.held.size() - sink.held_when_stopped, std::size_t{2} << 20) << what;
      }
    }
  }
}

TEST_F(StopAndLimit, AStopFlagSetBeforehandStopsDecodingOneFileToo) {
  std::atomic<bool> stop{true};
  decode_options options;
  options.stop = &stop;
  memory_sink sink;
  EXPECT_EQ(convert_set(index, sink, options).code, status::stopped);
  EXPECT_TRUE(sink.bytes().empty());
  const bytes data_file = testing::read_file(dir / "PART0.DAT");
  EXPECT_EQ(decode_data_file(memory_source(data_file), sink, options), status::stopped);
  EXPECT_TRUE(sink.bytes().empty());
}

TEST_F(StopAndLimit, AnOutputLimitKeepsTheWholeBlocksThatFitAndNoMore) {
  const std::size_t full = expected.size();
  // The whole output is 7502048 bytes. The limits fall below the page, on its end, inside a block
  // (14436 keeps 14336), one byte past the first file, one byte short of the whole, on it, and at
  // 0, which means no limit.
  const std::size_t limits[] = {page_bytes - 1, page_bytes, page_bytes + 3 * block_bytes + 100,
                                page_bytes + file_bytes + 1, full - 1, full, 0};
  for (const unsigned workers : {1u, 4u}) {
    for (const std::size_t limit : limits) {
      const std::string what = "limit " + std::to_string(limit) + ", " + std::to_string(workers) + " workers";
      decode_options options;
      options.workers = workers;
      options.output_limit = limit;
      memory_sink sink;
      const status code = convert_set(index, sink, options).code;
      if (limit == 0 || limit >= full) {
        EXPECT_EQ(code, status::ok) << what;
        EXPECT_EQ(sink.bytes(), expected) << what;
        continue;
      }
      EXPECT_EQ(code, status::output_limit_reached) << what;
      // upper_bound finds the first end past the limit, so the one before it is the last block
      // that fits; a block ending exactly at the limit is kept.
      const auto fits = std::upper_bound(boundaries.begin(), boundaries.end(), limit);
      const std::size_t kept = fits == boundaries.begin() ? 0 : *(fits - 1);
      EXPECT_EQ(sink.bytes().size(), kept) << what;
      expect_whole_blocks(sink.bytes(), what);
    }
  }
}

// Counts the blocks decoded, by any thread.
std::atomic<int> blocks_decoded{0};
// A decoder receives just the block and its buffer, so the count has to live outside it; it is
// atomic because workers may decode at the same time.
std::size_t counting_decode(const block_view& block, std::uint8_t* buffer) {
  ++blocks_decoded;
  return decode_block(block, buffer);
}

TEST_F(StopAndLimit, TheReaderRefusesASetLargerThanItsLimitBeforeDecoding) {
  const testing::scoped_block_decoder counted(counting_decode);
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{expected.size()}, std::uint64_t{expected.size() - 1},
                                    std::uint64_t{page_bytes + file_bytes}}) {
    reader_options options;
    options.output_limit = limit;
    std::unique_ptr<set_reader> reader;
    // Cleared on each round, because the read at the end of a successful one decodes blocks.
    blocks_decoded = 0;
    const outcome opened = set_reader::open(index, reader, options);
    const bool over = limit != 0 && limit < expected.size();
    EXPECT_EQ(opened.code, over ? status::output_limit_reached : status::ok) << limit;
    EXPECT_EQ(reader != nullptr, opened.ok()) << limit;
    EXPECT_EQ(blocks_decoded.load(), 0) << "opening decoded blocks, limit " << limit;
    if (reader) {
      // What opening learnt is the size: the first read decodes.
      EXPECT_EQ(reader->size(), expected.size());
      bytes first(10);
      std::size_t got = 0;
      // The offset is the first byte after the page, so the read needs file data and cannot be
      // answered without a decode.
      ASSERT_TRUE(reader->read_at(page_bytes, first, got).ok());
      EXPECT_GT(blocks_decoded.load(), 0);
    }
  }
}

// Through the C interface: the stop handle and the limit in the options.
TEST_F(StopAndLimit, TheCInterfaceStopsAndLimitsAlike) {
  honmon_stop* stop = honmon_stop_create();
  ASSERT_NE(stop, nullptr);
  honmon_options options = honmon_default_options();
  options.workers = 4;
  options.stop = stop;
  struct context {
    bytes held;
    honmon_stop* stop;
  } sink{{}, stop};
  // Without captures the lambda converts to a plain function pointer, so its state comes through
  // the void pointer. The page alone, 2048 bytes, does not raise the stop; the first file data
  // does.
  auto keep_then_stop = [](void* c, const std::uint8_t* data, std::size_t size) -> int {
    auto& into = *static_cast<context*>(c);
    into.held.insert(into.held.end(), data, data + size);
    if (into.held.size() > page_bytes) honmon_stop_request(into.stop);
    return 1;
  };
  EXPECT_EQ(honmon_convert_to_callback(index.c_str(), keep_then_stop, &sink, &options, nullptr, nullptr),
            HONMON_STOPPED);
  expect_whole_blocks(sink.held, "C, stopped");
  EXPECT_LT(sink.held.size(), expected.size());
  honmon_stop_destroy(stop);

  // New defaults also drop the pointer to the stop handle just destroyed.
  options = honmon_default_options();
  // 43008 bytes, exactly the end of the tenth block, so the file written must be as long as the
  // limit itself.
  options.output_limit = page_bytes + 10 * block_bytes;
  const std::string output = dir / "limited.bin";
  EXPECT_EQ(honmon_convert_to_path(index.c_str(), output.c_str(), &options, nullptr, nullptr),
            HONMON_OUTPUT_LIMIT_REACHED);
  EXPECT_EQ(testing::read_file(output).size(), options.output_limit);
  honmon_reader* reader = nullptr;
  EXPECT_EQ(honmon_reader_open(index.c_str(), &options, &reader, nullptr), HONMON_OUTPUT_LIMIT_REACHED);
  EXPECT_EQ(reader, nullptr);
  EXPECT_STREQ(honmon_status_name(HONMON_OUTPUT_LIMIT_REACHED), "output_limit_reached");
}

}  // namespace
}  // namespace honmon
