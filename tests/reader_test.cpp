// The reader against the file convert_set writes for the same set: every
// read, of random ranges, must give exactly its bytes; a set that does not
// convert must fail to open with convert_set's own outcome.

#include <gtest/gtest.h>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>
#include <honmon/reader.hpp>

#include <filesystem>
#include <thread>

#include "content/dictionary_text.hpp"
#include "format/data_header.hpp"
#include "reference/reference_decoder.hpp"
#include "support/decoding.hpp"
#include "support/random_blocks.hpp"
#include "support/sanitizers.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

bytes converted(const std::string& index_path) {
  memory_sink sink;
  const outcome result = convert_set(index_path, sink);
  EXPECT_TRUE(result.ok()) << status_name(result.code) << " " << result.subject;
  return sink.bytes();
}

std::unique_ptr<set_reader> open_reader(const std::string& index_path, const reader_options& options = {}) {
  std::unique_ptr<set_reader> reader;
  const outcome result = set_reader::open(index_path, reader, options);
  EXPECT_TRUE(result.ok()) << status_name(result.code) << " " << result.subject;
  return reader;
}

// Reads [offset, offset + size) and checks it against `expected`, the whole
// converted file: a read past the end gives fewer bytes, never a failure.
// The same range read as pieces, without a copy, gives the same bytes.
void expect_read(const set_reader& reader, const bytes& expected, std::uint64_t offset, std::size_t size) {
  bytes got(size, 0xEE);
  std::size_t read = 0;
  const outcome result = reader.read_at(offset, got, read);
  ASSERT_TRUE(result.ok()) << status_name(result.code) << " at " << offset << " size " << size;
  const std::size_t available = offset < expected.size() ? std::min<std::size_t>(size, expected.size() - offset) : 0;
  ASSERT_EQ(read, available) << "at " << offset << " size " << size;
  const auto from = expected.begin() + static_cast<long>(std::min<std::uint64_t>(offset, expected.size()));
  ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(read), from))
      << "at " << offset << " size " << size;

  std::vector<set_reader::held_piece> pieces;
  std::size_t in_pieces = 0;
  ASSERT_TRUE(reader.read_pieces(offset, size, pieces, in_pieces).ok()) << "pieces at " << offset << " size " << size;
  ASSERT_EQ(in_pieces, available) << "pieces at " << offset << " size " << size;
  bytes joined;
  for (const set_reader::held_piece& piece : pieces) joined.insert(joined.end(), piece.bytes.begin(), piece.bytes.end());
  ASSERT_EQ(joined.size(), available) << "pieces at " << offset << " size " << size;
  ASSERT_TRUE(std::equal(joined.begin(), joined.end(), from)) << "pieces at " << offset << " size " << size;
}

// Ranges that reach the corners: empty, one byte, either side of every
// border (of the directory page, of each entry, of some blocks), past the
// end, and random ones of any size.
void expect_reads_match(const set_reader& reader, const bytes& expected, std::uint64_t seed) {
  ASSERT_EQ(reader.size(), expected.size());
  std::vector<std::uint64_t> borders = {0, directory_page_size(reader.live_ranges().size()), expected.size()};
  for (const entry_range& range : reader.live_ranges()) {
    borders.push_back(range.begin);
    borders.push_back(range.end);
  }
  seeded_random random(seed);
  for (const std::uint64_t border : borders) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4096}, std::size_t{9000}}) {
      for (const std::uint64_t back : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{size / 2}}) {
        expect_read(reader, expected, border >= back ? border - back : 0, size);
      }
    }
  }
  expect_read(reader, expected, expected.size() + 10, 100);
  for (int i = 0; i < 300; ++i) {
    const std::uint64_t offset = random.below(expected.size() + 50);
    const std::size_t size = random.below(4) == 0 ? random.below(200'000) : random.below(5000);
    expect_read(reader, expected, offset, size);
  }
}

// A data file whose table names `blocks` in `order`; the blocks lie in the
// file in reverse.
bytes data_file_with_table(const std::vector<raw_block>& blocks, const std::vector<std::size_t>& order) {
  bytes file(data_header_size + block_table_entry_size * order.size(), 0);
  std::copy(data_magic.begin(), data_magic.end(), file.begin());
  store_be16(&file[data_block_count_offset], static_cast<std::uint16_t>(order.size()));
  std::vector<std::uint32_t> placed(blocks.size());
  for (std::size_t b = blocks.size(); b-- > 0;) {
    placed[b] = static_cast<std::uint32_t>(file.size());
    const bytes prefix = {0, 0, static_cast<std::uint8_t>(blocks[b].tokens.size() / token_size >> 8),
                          static_cast<std::uint8_t>(blocks[b].tokens.size() / token_size), blocks[b].fill};
    file.insert(file.end(), prefix.begin(), prefix.end());
    file.insert(file.end(), blocks[b].tokens.begin(), blocks[b].tokens.end());
  }
  for (std::size_t i = 0; i < order.size(); ++i) store_be32(&file[data_header_size + 4 * i], placed[order[i]]);
  return file;
}

std::string numbered(const char* prefix, std::size_t i) {
  std::string name(prefix);
  name.append(std::to_string(i));
  return name;
}

class Reader : public ::testing::Test {
 protected:
  std::string index() const { return dir / "x.idx"; }
  void write(const std::string& name, const bytes& content) const { testing::write_file(dir / name, content); }
  // Live entries named D0, D1, ... each with one of `files`.
  void write_set(const std::vector<bytes>& files) const {
    std::vector<index_record> records;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string name = numbered("D", i);
      write(name, files[i]);
      index_record record;
      record.start = static_cast<std::uint32_t>(i + 1);
      record.end = static_cast<std::uint32_t>(3 * i + 7);
      record.kind = static_cast<std::uint8_t>(i);
      record.name = name;
      records.push_back(record);
      if (i % 3 == 1) records.push_back({0, 0, 0, {}, "NOT LIVE"});
    }
    write("x.idx", assemble_index(records));
  }

  testing::temp_dir dir;
};

TEST(BlockSize, LearntFromTheLengthFieldsAsTheDecoderProducesIt) {
  seeded_random random(2112);
  for (int i = 0; i < 3000; ++i) {
    const raw_block block = testing::random_block(random);
    const auto count = static_cast<std::uint32_t>(block.tokens.size() / token_size);
    ASSERT_EQ(decoded_block_size(block.tokens.data(), count), testing::decode_with(decode_block, block).size())
        << "block " << i << " of " << count << " tokens";
  }
}

// Long runs of the longest copies, which random lengths hardly ever make:
// every length field at 15, in counts around each multiple of the eight
// tokens summed at once and of the runs whose sums must not overflow.
TEST(BlockSize, RunsOfTheLongestCopiesAreCountedWhole) {
  std::vector<std::size_t> counts = {1, 7, 8, 9, 135, 136, 137, 143, 144, 145, 152, 271, 272, 273,
                                     288, 1000, 4096, 65535};
  for (const std::size_t count : counts) {
    for (const unsigned last_length : {15u, 0u}) {
      // Every token 15 long, or every one but the last.
      std::vector<token> tokens(count, token{4079, 15, 'z'});
      tokens.back().length = last_length;
      const raw_block block = make_block(0, tokens);
      const auto token_count = static_cast<std::uint32_t>(count);
      EXPECT_EQ(decoded_block_size(block.tokens.data(), token_count),
                testing::decode_with(reference_decode_block, block).size())
          << count << " tokens, the last " << last_length << " long";
    }
  }
}

TEST_F(Reader, ReadsTheSampleExactlyAsConverted) {
  const std::string sample = std::string(SAMPLE_DIR) + "/dict.idx";
  const bytes expected = converted(sample);
  for (const std::size_t cache : {std::size_t{0}, std::size_t{8} << 20}) {
    const auto reader = open_reader(sample, {cache, 2});
    ASSERT_TRUE(reader);
    expect_reads_match(*reader, expected, cache);
  }
}

TEST_F(Reader, ReadsBlocksOfEveryKindExactlyAsConverted) {
  seeded_random random(77);
  std::vector<raw_block> odd_blocks;
  for (int i = 0; i < 60; ++i) odd_blocks.push_back(testing::random_block(random));  // page endings among them
  odd_blocks.push_back(make_block(0x20, {}));                                          // no token
  odd_blocks.push_back(make_block(0x41, {{0, 0, 0x61}}));
  // The table names the first block three times, the second (with no
  // token) once, and they lie in the file in the other order.
  const bytes repeated = data_file_with_table({make_block(0x41, {{0, 5, 0x7A}}), make_block(0x30, {})}, {1, 0, 1, 1});
  write_set({encode_data_file(dictionary_text(1, 300'000), 4096), assemble_data_file(odd_blocks), repeated,
             assemble_data_file({}), encode_data_file(dictionary_text(2, 70'000), 2048)});
  const bytes expected = converted(index());
  for (const unsigned workers : {1u, 4u}) {
    const auto reader = open_reader(index(), {std::size_t{64} << 10, workers});
    ASSERT_TRUE(reader);
    expect_reads_match(*reader, expected, workers);
  }
}

TEST_F(Reader, ReadsSetsOfManyEntriesExactlyAsConverted) {
  for (const std::size_t count : {std::size_t{128}, std::size_t{255}}) {
    std::vector<bytes> files;
    for (std::size_t i = 0; i < count; ++i) files.push_back(encode_data_file(dictionary_text(i, 100 + 37 * i), 2048));
    std::vector<index_record> records;
    for (std::size_t i = 0; i < count; ++i) {
      write(numbered("E", i), files[i]);
      records.push_back({0, static_cast<std::uint32_t>(i + 1), 0, {}, numbered("E", i)});
    }
    write("x.idx", assemble_index(records));
    const bytes expected = converted(index());
    const auto reader = open_reader(index());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->live_ranges().size(), count);
    EXPECT_EQ(reader->live_ranges().front().begin, directory_page_size(count));
    expect_reads_match(*reader, expected, count);
  }
}

// Content that packs into nothing but the longest copies.
TEST_F(Reader, ReadsARunOfZeroBytesAsConverted) {
  const bytes zeros(300'000, 0);
  write_set({encode_data_file(zeros, 65534), encode_data_file(zeros, 4096)});
  const bytes expected = converted(index());
  const auto reader = open_reader(index());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->size(), expected.size());
  EXPECT_EQ(reader->live_ranges()[0].end - reader->live_ranges()[0].begin, zeros.size());
  expect_read(*reader, expected, 0, expected.size());
}

TEST_F(Reader, ReadingInOrderAheadOfTheReadsGivesTheSameBytes) {
  write_set({encode_data_file(dictionary_text(5, 2'000'000), 16384), encode_data_file(dictionary_text(6, 900'000))});
  const bytes expected = converted(index());
  for (const std::size_t read_size : {std::size_t{4096}, std::size_t{131072}}) {
    const auto reader = open_reader(index(), {std::size_t{1} << 20, 4});
    ASSERT_TRUE(reader);
    for (std::uint64_t at = 0; at < expected.size() + read_size; at += read_size) {
      expect_read(*reader, expected, at, read_size);
    }
  }
}

TEST_F(Reader, SeveralThreadsReadAtOnce) {
  write_set({encode_data_file(dictionary_text(8, 1'500'000), 8192), encode_data_file(dictionary_text(9, 500'000))});
  const bytes expected = converted(index());
  // Caches smaller than the set, so that blocks are dropped and decoded
  // again while other threads wait for them: in one part, and in four.
  for (const std::size_t cache : {std::size_t{256} << 10, std::size_t{4} << 20}) {
    const auto reader = open_reader(index(), {cache, 3});
    ASSERT_TRUE(reader);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        seeded_random random(static_cast<std::uint64_t>(t));
        const bool in_order = t % 2 == 0;
        for (std::uint64_t i = 0, at = 0; i < 300; ++i) {
          const std::uint64_t offset = in_order ? at : random.below(expected.size());
          const std::size_t size = in_order ? 65536 : random.below(20000);
          expect_read(*reader, expected, offset, size);
          at = (at + size) % expected.size();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
}

TEST_F(Reader, ADataFileCutShortAfterOpeningFailsEveryReadOfItAndNoOther) {
  write_set({encode_data_file(dictionary_text(10, 200'000), 4096), encode_data_file(dictionary_text(11, 200'000), 4096)});
  const bytes expected = converted(index());
  const auto reader = open_reader(index(), {0, 2});  // no cache: every read reads its file
  ASSERT_TRUE(reader);
  const entry_range second = reader->live_ranges()[1];
  std::filesystem::resize_file(dir / "D1", std::filesystem::file_size(dir / "D1") / 2);

  bytes buffer(100'000);
  std::size_t read = 0;
  const outcome late = reader->read_at(second.end - 1000, buffer, read);
  EXPECT_EQ(late.code, status::data_file_cut_short);
  EXPECT_EQ(late.subject, reader->data_file_paths()[1]);
  EXPECT_EQ(late.subject, path_in_directory(dir.path().string(), "D1"));
  expect_read(*reader, expected, 0, static_cast<std::size_t>(second.begin));
  // Its first half is not read either: a file that changed since opening
  // may hold other bytes anywhere (a copy over it empties it first).
  EXPECT_EQ(reader->read_at(second.begin, buffer, read).code, status::data_file_cut_short);

  // Emptied altogether: no block of it can be read, and a read that starts
  // in the file before keeps its right bytes up to there.
  std::filesystem::resize_file(dir / "D1", 0);
  const outcome across = reader->read_at(second.begin - 10, buffer, read);
  EXPECT_EQ(across.code, status::data_file_cut_short);
  EXPECT_EQ(read, 10u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, expected.begin() + static_cast<long>(second.begin - 10)));
  // Read as pieces, the same: the pieces hold the 10 bytes before the file.
  std::vector<set_reader::held_piece> pieces;
  const outcome in_pieces = reader->read_pieces(second.begin - 10, buffer.size(), pieces, read);
  EXPECT_EQ(in_pieces.code, status::data_file_cut_short);
  EXPECT_EQ(in_pieces.subject, reader->data_file_paths()[1]);
  EXPECT_EQ(read, 10u);
  bytes joined;
  for (const set_reader::held_piece& piece : pieces) joined.insert(joined.end(), piece.bytes.begin(), piece.bytes.end());
  EXPECT_EQ(joined, bytes(expected.begin() + static_cast<long>(second.begin - 10),
                          expected.begin() + static_cast<long>(second.begin)));
}

// A data file rewritten in place after opening, with the same size, the same
// block table and the same token counts, but other lengths in a block: a
// read of that block fails and names the file; it never gives bytes of
// neither set.
TEST_F(Reader, ADataFileRewrittenInPlaceFailsTheReadsOfWhatChanged) {
  write_set({encode_data_file(dictionary_text(12, 100'000), 4096), encode_data_file(dictionary_text(13, 100'000), 4096)});
  const bytes expected = converted(index());
  const auto reader = open_reader(index(), {0, 1});  // no cache: every read reads its file
  ASSERT_TRUE(reader);
  const entry_range second = reader->live_ranges()[1];

  const std::filesystem::path file = dir.path() / "D1";
  const auto modified = std::filesystem::last_write_time(file);
  bytes content = testing::read_file(file.string());
  const std::size_t block = load_be32(&content[data_header_size]);
  const std::size_t tokens = block + block_prefix_size;
  std::size_t j = 0;
  while ((content[tokens + token_size * j + 1] & 0x0F) < 2) ++j;  // a copy of two bytes or more
  content[tokens + token_size * j + 1] &= 0xF0;                   // is now none
  testing::write_file(file.string(), content);
  std::filesystem::last_write_time(file, modified);
  ASSERT_EQ(std::filesystem::file_size(file), content.size());

  bytes buffer(2000);
  std::size_t read = 0;
  const outcome changed = reader->read_at(second.begin, buffer, read);
  EXPECT_FALSE(changed.ok()) << "read " << read << " bytes of a block that changed";
  EXPECT_EQ(changed.subject, reader->data_file_paths()[1]);
  EXPECT_EQ(read, 0u);
  expect_read(*reader, expected, 0, static_cast<std::size_t>(second.begin));  // the first file is as it was
}

// Decodes a block one byte short of what it produces (none for an empty one).
std::size_t one_byte_short(const block_view& block, std::uint8_t* buffer) {
  const std::size_t produced = decode_block(block, buffer);
  return produced == 0 ? 0 : produced - 1;
}

// What a block decodes to is checked against the size the scan learnt, so
// that bytes the scan did not see (a file changed in a way nothing else
// tells) fail the read instead of giving bytes of neither set.
TEST_F(Reader, ABlockThatDecodesToAnotherSizeThanItsScanFailsItsRead) {
  write_set({encode_data_file(dictionary_text(14, 20'000), 4096)});
  const bytes expected = converted(index());
  const testing::scoped_block_decoder short_by_one(one_byte_short);
  const auto reader = open_reader(index(), {0, 1});
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->size(), expected.size()) << "the sizes come from the scan, not from decoding";
  bytes buffer(100);
  std::size_t read = 99;
  const outcome result = reader->read_at(reader->live_ranges()[0].begin, buffer, read);
  EXPECT_EQ(status_name(result.code), std::string("data_file_cut_short"));
  EXPECT_EQ(result.subject, reader->data_file_paths()[0]);
  EXPECT_EQ(read, 0u);
}

// A hundred live files where the process may open only a few more
// descriptors: the reader opens and reads the set as the conversion
// converts it, and a file that has been closed is opened again only while
// it is still the file that opened.
TEST_F(Reader, ReadsASetOfMoreFilesThanTheDescriptorsLeft) {
  HONMON_SKIP_UNLESS_POSIX("resource limits");
  if (testing::under_sanitizer) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
  std::vector<bytes> files;
  for (std::size_t i = 0; i < 100; ++i) files.push_back(encode_data_file(dictionary_text(40 + i, 3000 + 11 * i), 2048));
  files[1] = testing::with_other_literals(files[0]);
  write_set(files);
  const bytes expected = converted(index());
  std::unique_ptr<set_reader> reader;
  {
    const testing::descriptors_left few(6);
    memory_sink sink;
    ASSERT_TRUE(convert_set(index(), sink).ok()) << "the conversion itself, under the same limit";
    const outcome opened = set_reader::open(index(), reader, {0, 2});
    ASSERT_TRUE(opened.ok()) << status_name(opened.code) << " " << opened.subject << ": " << opened.reason;
    expect_reads_match(*reader, expected, 100);
    // The first file's name now names the second, a file of the same
    // layout and other bytes; once reads of the later files have made the
    // reader let go of the first, a read of it fails, naming it, instead of
    // giving the other file's bytes.
    std::filesystem::rename(dir / "D1", dir / "D0");
    bytes buffer(100);
    std::size_t read = 0;
    for (std::size_t k = 2; k < files.size(); ++k) {
      ASSERT_TRUE(reader->read_at(reader->live_ranges()[k].begin, buffer, read).ok()) << k;
    }
    const outcome swapped = reader->read_at(reader->live_ranges()[0].begin, buffer, read);
    EXPECT_EQ(status_name(swapped.code), std::string("data_file_cut_short"));
    EXPECT_EQ(swapped.subject, reader->data_file_paths()[0]);
  }
}

// Sets that do not convert: the reader refuses to open them with exactly
// convert_set's outcome, the first failure in output order.
TEST_F(Reader, ASetThatDoesNotConvertFailsToOpenAsTheConversionDoes) {
  const bytes good = encode_data_file(dictionary_text(3, 50'000), 4096);
  bytes cut_block = good;
  cut_block.resize(cut_block.size() - 10);
  bytes cut_table = good;
  cut_table.resize(data_header_size + 2);
  bytes not_data = good;
  not_data[0] = 'X';
  bytes beyond = good;
  store_be32(&beyond[data_header_size], 0x7FFFFFFF);
  const bytes short_header(good.begin(), good.begin() + 30);
  struct case_t {
    const char* what;
    std::vector<bytes> files;
    const char* missing;  // a file then removed
  };
  const std::vector<case_t> cases = {
      {"missing", {good, good, good}, "D1"},
      {"not a data file", {good, not_data, good}, nullptr},
      {"block cut short", {good, cut_block, good}, nullptr},
      {"table cut short", {good, cut_table}, nullptr},
      {"header cut short", {short_header}, nullptr},
      {"block beyond the end", {beyond}, nullptr},
      {"a cut block before a missing file", {good, cut_block, good}, "D2"},
      {"a cut block before a foreign file", {cut_block, not_data}, nullptr},
  };
  for (const case_t& c : cases) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    write_set(c.files);
    if (c.missing) std::filesystem::remove(dir / c.missing);
    memory_sink sink;
    const outcome expected = convert_set(index(), sink);
    ASSERT_FALSE(expected.ok()) << c.what;
    std::unique_ptr<set_reader> reader;
    const outcome got = set_reader::open(index(), reader);
    EXPECT_EQ(status_name(got.code), std::string(status_name(expected.code))) << c.what;
    EXPECT_EQ(got.subject, expected.subject) << c.what;
    EXPECT_FALSE(reader) << c.what;
  }
}

TEST_F(Reader, TheIndexAloneListsTheSetAndFailsAsTheConversionDoes) {
  write_set({encode_data_file(dictionary_text(4, 1000)), encode_data_file(dictionary_text(5, 1000))});
  std::filesystem::remove(dir / "D0");  // never looked for
  const set_index listed = read_set_index(index());
  ASSERT_TRUE(listed.result.ok());
  ASSERT_EQ(listed.entries.size(), 3u);
  EXPECT_EQ(listed.live_count, 2u);
  EXPECT_EQ(listed.entries[1].name, "D1");
  EXPECT_EQ(listed.entries[2].name, "NOT LIVE");

  bytes cut = testing::read_file(index());
  cut.resize(index_header_size + index_record_size + 20);
  write("cut.idx", cut);
  bytes foreign = cut;
  foreign[7] = 'X';
  write("foreign.idx", foreign);
  for (const std::string name : {"cut.idx", "foreign.idx", "absent.idx", "."}) {
    memory_sink sink;
    const outcome expected = convert_set(dir / name, sink);
    const set_index got = read_set_index(dir / name);
    EXPECT_EQ(status_name(got.result.code), std::string(status_name(expected.code))) << name;
    EXPECT_EQ(got.result.subject, expected.subject) << name;
  }
  EXPECT_EQ(read_set_index(dir / "cut.idx").entries.size(), 1u);  // the whole records before the cut
}

}  // namespace
}  // namespace honmon
