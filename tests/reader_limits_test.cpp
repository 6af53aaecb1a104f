// The reader's bounds: the threads it starts, whatever number is asked;
// the work and memory of opening a hostile set, whose block tables name one
// large block millions of times; and the limit on the output's size, which
// stops the opening as soon as the blocks pass it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include <honmon/honmon.h>
#include <honmon/pack.hpp>
#include <honmon/reader.hpp>

#include "content/dictionary_text.hpp"
#include "format/data_header.hpp"
#include "reader/set_layout.hpp"
#include "support/decoding.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

// This process's threads, where the system lists them.
std::optional<std::size_t> thread_count() {
  const std::filesystem::path tasks = "/proc/self/task";
  std::error_code error;
  if (!std::filesystem::is_directory(tasks, error)) return std::nullopt;
  std::size_t count = 0;
  for (const auto& item : std::filesystem::directory_iterator(tasks, error)) {
    (void)item;
    ++count;
  }
  return count;
}

// A set of one entry with many small blocks, read whole in order, so that
// every worker is asked for.
std::string write_small_block_set(const testing::temp_dir& dir) {
  index_record record;
  record.start = 1;
  record.name = "A.DAT";
  testing::write_file(dir / "A.DAT", encode_data_file(dictionary_text(3, 4'000'000), 2048));
  testing::write_file(dir / "x.idx", assemble_index({record}));
  return dir / "x.idx";
}

TEST(ReaderLimits, AskingForThousandsOfWorkersStartsNoMoreThanAConversionWould) {
  const auto before = thread_count();
  if (!before) GTEST_SKIP() << "this system does not list a process's threads in /proc/self/task";
  testing::temp_dir dir;
  const std::string index = write_small_block_set(dir);
  bytes piece(128 << 10);
  const auto read_all_counting = [&](auto&& read) {
    std::size_t most = 0;
    for (std::uint64_t at = 0;; at += piece.size()) {
      const std::size_t got = read(at);
      most = std::max(most, thread_count().value_or(0));
      if (got < piece.size()) break;
    }
    return most;
  };
  {
    std::unique_ptr<set_reader> reader;
    ASSERT_TRUE(set_reader::open(index, reader, {std::size_t{4} << 20, 1000}).ok());
    const std::size_t most = read_all_counting([&](std::uint64_t at) {
      std::size_t got = 0;
      EXPECT_TRUE(reader->read_at(at, piece, got).ok());
      return got;
    });
    EXPECT_LE(most, *before + 64);
  }
  honmon_options options = honmon_default_options();
  options.workers = std::numeric_limits<std::uint32_t>::max();  // -1 from a caller
  honmon_reader* reader = nullptr;
  ASSERT_EQ(honmon_reader_open(index.c_str(), &options, &reader, nullptr), HONMON_OK);
  const std::size_t most = read_all_counting([&](std::uint64_t at) {
    std::size_t got = 0;
    EXPECT_EQ(honmon_reader_read_at(reader, at, piece.data(), piece.size(), &got, nullptr), HONMON_OK);
    return got;
  });
  honmon_reader_close(reader);
  EXPECT_LE(most, *before + 64);
}

// A data file whose table names one block `count` times: the block has
// `tokens` tokens, each copying 15 fill bytes and adding a literal, so it
// decodes to 16 bytes a token.
bytes one_block_named(std::size_t count, std::size_t tokens) {
  const std::size_t block_at = data_header_size + block_table_entry_size * count;
  bytes file(block_at + block_prefix_size + token_size * tokens);
  std::copy(data_magic.begin(), data_magic.end(), file.begin());
  file[data_block_count_offset] = static_cast<std::uint8_t>(count >> 8);
  file[data_block_count_offset + 1] = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t b = 0; b < 4; ++b) {
      file[data_header_size + 4 * i + b] = static_cast<std::uint8_t>(block_at >> (24 - 8 * b));
    }
  }
  file[block_at + 2] = static_cast<std::uint8_t>(tokens >> 8);
  file[block_at + 3] = static_cast<std::uint8_t>(tokens);
  file[block_at + 4] = 'f';
  for (std::size_t t = 0; t < tokens; ++t) {
    const std::size_t at = block_at + block_prefix_size + token_size * t;
    file[at] = 0;
    file[at + 1] = 0x0F;  // offset 0, length 15
    file[at + 2] = 'x';
  }
  return file;
}

// Counts the bytes read from it.
class counting_source final : public data_source {
 public:
  explicit counting_source(const bytes& file) : file_(file) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    read += size;
    return file_.read_at(offset, dst, size);
  }
  mutable std::atomic<std::uint64_t> read{0};

 private:
  memory_source file_;
};

file_blocks blocks_of(const bytes& file) {
  file_blocks blocks;
  const std::size_t count = (std::size_t{file[data_block_count_offset]} << 8) | file[data_block_count_offset + 1];
  for (std::size_t i = 0; i < count; ++i) {
    block_place place;
    const std::uint8_t* entry = &file[data_header_size + 4 * i];
    place.file_offset = (std::uint32_t{entry[0]} << 24) | (std::uint32_t{entry[1]} << 16) |
                        (std::uint32_t{entry[2]} << 8) | entry[3];
    blocks.places.push_back(place);
  }
  return blocks;
}

TEST(ReaderLimits, EachDistinctBlockIsScannedOnceHoweverOftenTheTableNamesIt) {
  const bytes file = one_block_named(65535, 65535);
  const std::uint64_t block_size = 65535u * 16u;
  file_blocks blocks = blocks_of(file);
  const counting_source source(file);
  const scan_result scanned = scan_file(blocks, source, 4, UINT64_MAX);
  EXPECT_EQ(scanned.cut, scan_result::no_cut);
  EXPECT_FALSE(scanned.over_limit);
  EXPECT_EQ(blocks.size, 65535 * block_size);
  EXPECT_EQ(blocks.places[65534].output_start, 65534 * block_size);
  EXPECT_EQ(blocks.places[65534].token_count, 65535);
  // One window's read for the one block, not one for each naming of it.
  EXPECT_LE(source.read.load(), std::uint64_t{2} << 20);
}

TEST(ReaderLimits, TheScanStopsAsSoonAsTheBlocksPassTheRoomOrAtACutWhicheverComesFirst) {
  // Table entries naming blocks one after another, each of 1000 tokens
  // (16,000 bytes), the fourth one cut short by the file's end.
  bytes file = one_block_named(1, 1000);
  const std::size_t block_bytes = block_prefix_size + token_size * 1000;
  const std::size_t first_block = data_header_size + block_table_entry_size * 4;
  bytes table_of_four(data_header_size + block_table_entry_size * 4);
  std::copy(file.begin(), file.begin() + data_header_size, table_of_four.begin());
  table_of_four[data_block_count_offset + 1] = 4;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = first_block + i * block_bytes;
    for (std::size_t b = 0; b < 4; ++b) {
      table_of_four[data_header_size + 4 * i + b] = static_cast<std::uint8_t>(at >> (24 - 8 * b));
    }
  }
  bytes four = table_of_four;
  for (int i = 0; i < 3; ++i) four.insert(four.end(), file.end() - static_cast<long>(block_bytes), file.end());
  four.insert(four.end(), file.end() - static_cast<long>(block_bytes), file.end() - 10);
  const struct {
    std::uint64_t room;
    std::size_t cut;
    bool over_limit;
  } cases[] = {
      {UINT64_MAX, 3, false},  // the cut
      {48'000, 3, false},      // three whole blocks fit exactly: the cut comes first
      {47'999, scan_result::no_cut, true},
      {0, scan_result::no_cut, true},
  };
  for (const auto& c : cases) {
    file_blocks blocks = blocks_of(four);
    const counting_source source(four);
    const scan_result scanned = scan_file(blocks, source, 2, c.room);
    EXPECT_EQ(scanned.cut, c.cut) << c.room;
    EXPECT_EQ(scanned.over_limit, c.over_limit) << c.room;
  }
}

// This process's resident memory in bytes, where the system tells it.
std::optional<std::uint64_t> resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "VmRSS:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib << 10;
    }
  }
  return std::nullopt;
}

// 255 live entries naming one data file whose table names one block of
// 65535 tokens 65535 times: a file of 16 TiB from 200 KiB of input.
std::string write_hostile_set(const testing::temp_dir& dir) {
  std::vector<index_record> records(255);
  for (auto& record : records) {
    record.start = 1;
    record.name = "SAME.DAT";
  }
  testing::write_file(dir / "SAME.DAT", one_block_named(65535, 65535));
  testing::write_file(dir / "x.idx", assemble_index(records));
  return dir / "x.idx";
}

TEST(ReaderLimits, AHostileSetOpensInTheMemoryOfItsOneFileAndStopsAtTheLimit) {
  testing::temp_dir dir;
  const std::string index = write_hostile_set(dir);
  const std::uint64_t block_size = 65535u * 16u;
  std::unique_ptr<set_reader> reader;
  EXPECT_EQ(set_reader::open(index, reader, {std::size_t{1} << 20, 2, std::uint64_t{1} << 30}).code,
            status::output_limit_reached);

  const auto before = resident_bytes();
  ASSERT_TRUE(set_reader::open(index, reader, {std::size_t{1} << 20, 2, 0}).ok());
  const std::uint64_t data_start = directory_page_size(255);
  EXPECT_EQ(reader->size(), data_start + 255 * 65535 * block_size);
  if (before) {
    // One file's table (65535 blocks of 16 bytes), not 255 of them (267 MB).
    EXPECT_LT(*resident_bytes() - *before, std::uint64_t{64} << 20);
  }
  EXPECT_EQ(reader->live_ranges()[254].begin, data_start + 254 * 65535 * block_size);
  // The last bytes of the last block: fill bytes, then the literal.
  bytes tail(32);
  std::size_t got = 0;
  ASSERT_TRUE(reader->read_at(reader->size() - tail.size(), tail, got).ok());
  ASSERT_EQ(got, tail.size());
  bytes expected(tail.size(), 'f');
  expected[15] = expected[31] = 'x';
  EXPECT_EQ(tail, expected);
}

}  // namespace
}  // namespace honmon

namespace honmon {
namespace {

// The blocks decoded while a test counts, through the fast decoder.
std::atomic<std::size_t> blocks_decoded{0};
std::size_t counting_decode(const block_view& block, std::uint8_t* buffer) {
  blocks_decoded.fetch_add(1, std::memory_order_relaxed);
  return decode_block(block, buffer);
}

struct decoded_every_block {
  outcome result;
  std::size_t decodes = 0;
  std::uint64_t done = 0;
  std::uint64_t size = 0;
};

decoded_every_block decode_every_block_of(const std::string& index) {
  const testing::scoped_block_decoder counted(counting_decode);
  std::unique_ptr<set_reader> reader;
  EXPECT_TRUE(set_reader::open(index, reader, {std::size_t{1} << 20, 2, 0}).ok());
  if (!reader) return {};
  blocks_decoded = 0;
  std::atomic<std::uint64_t> done{0};
  decoded_every_block got;
  got.result = reader->decode_every_block(&done);
  got.decodes = blocks_decoded;
  got.done = done;
  got.size = reader->size();
  return got;
}

TEST(ReaderLimits, DecodingEveryBlockOfAHostileSetDecodesItsOneBlockOnce) {
  // 16 TiB of output, which reading whole would decode 16 million times.
  testing::temp_dir dir;
  const decoded_every_block got = decode_every_block_of(write_hostile_set(dir));
  EXPECT_TRUE(got.result.ok()) << status_name(got.result.code);
  EXPECT_EQ(got.decodes, 1u);
  EXPECT_EQ(got.done, got.size) << "its progress reaches the whole output";
}

TEST(ReaderLimits, DecodingEveryBlockDecodesEachOffsetOfEachFileOnce) {
  // A.DAT names its two blocks five times, B.DAT is another file of one
  // block, and the third entry names A.DAT again: three distinct blocks.
  testing::temp_dir dir;
  std::vector<std::uint8_t> a = data_file_head(5);
  const std::size_t first_at = a.size();
  append_block(a, make_block('a', {{0, 15, 'x'}, {0, 15, 'x'}, {0, 15, 'x'}}));
  const std::size_t second_at = a.size();
  append_block(a, make_block('b', {{0, 3, 'y'}, {0, 3, 'y'}}));
  for (std::size_t k = 0; k < 5; ++k) set_block_offset(a, k, k % 2 == 0 ? first_at : second_at);
  testing::write_file(dir / "A.DAT", a);
  testing::write_file(dir / "B.DAT", assemble_data_file({make_block('c', {{0, 7, 'z'}})}));
  std::vector<index_record> records(3);
  for (std::size_t k = 0; k < 3; ++k) records[k].start = 1;
  records[0].name = records[2].name = "A.DAT";
  records[1].name = "B.DAT";
  testing::write_file(dir / "x.idx", assemble_index(records));
  const decoded_every_block got = decode_every_block_of(dir / "x.idx");
  EXPECT_TRUE(got.result.ok()) << status_name(got.result.code);
  EXPECT_EQ(got.decodes, 3u);
  // Each of the two entries of A.DAT: three times 48 bytes and twice 8.
  EXPECT_EQ(got.size, directory_page_size(3) + 2 * (3 * 48 + 2 * 8) + 8);
  EXPECT_EQ(got.done, got.size);
}

TEST(ReaderLimits, DecodingEveryBlockGivesTheFirstFailureInOutputOrder) {
  // B.DAT changed since the set opened: its path, as a whole read gives.
  testing::temp_dir dir;
  testing::write_file(dir / "A.DAT", one_block_named(3, 10));
  testing::write_file(dir / "B.DAT", one_block_named(3, 10));
  std::vector<index_record> records(2);
  records[0].start = records[1].start = 1;
  records[0].name = "A.DAT";
  records[1].name = "B.DAT";
  testing::write_file(dir / "x.idx", assemble_index(records));
  std::unique_ptr<set_reader> reader;
  ASSERT_TRUE(set_reader::open(dir / "x.idx", reader).ok());
  std::filesystem::resize_file(dir / "B.DAT", data_header_size + 12 + 10);
  const outcome decoded = reader->decode_every_block();
  EXPECT_EQ(decoded.code, status::data_file_cut_short);
  EXPECT_EQ(decoded.subject, reader->data_file_paths()[1]);
}

}  // namespace
}  // namespace honmon
