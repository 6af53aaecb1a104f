/*
 * Runs decode_data_file on byte images built by hand or by assemble_data_file and checks both the
 * status and the bytes that reached the sink. The sink's content is returned on failure too, so
 * tests can demand exactly the whole blocks before a bad one. Expected bytes are literals or come
 * from the reference decoder, run block by block. Several tests patch a file in place, relying on
 * the table of big-endian block offsets that starts at byte 64, four bytes an entry.
 */
#include <gtest/gtest.h>

#include "format/big_endian.hpp"
#include <honmon/honmon.hpp>
#include "reference/reference_decoder.hpp"
#include "support/decoding.hpp"
#include "support/random_blocks.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

struct decoded {
  status code;
  bytes output;
};

decoded decode(const bytes& file, unsigned workers = 1, block_decoder_fn fn = decode_block,
               std::size_t sink_capacity = SIZE_MAX) {
  memory_source source(file);
  memory_sink sink(sink_capacity);
  // This must be a named object: a temporary would be gone at the end of its own statement, before
  // decode_data_file runs.
  const testing::scoped_block_decoder decoder(fn);
  const status code = decode_data_file(source, sink, {workers});
  return {code, sink.bytes()};
}

bytes reference_output(const std::vector<raw_block>& blocks, std::size_t first_n) {
  bytes out;
  // first_n must not exceed blocks.size(), as the index is unchecked; 0 gives an empty result.
  for (std::size_t i = 0; i < first_n; ++i) {
    const auto b = testing::decode_with(reference_decode_block, blocks[i]);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::vector<raw_block> random_blocks(std::uint64_t seed, std::size_t count) {
  seeded_random random(seed);
  std::vector<raw_block> blocks;
  for (std::size_t i = 0; i < count; ++i) blocks.push_back(testing::random_block(random));
  return blocks;
}

TEST(DataFile, DecodesTheWorked79ByteFile) {
  bytes file(79, 0);
  std::copy_n("SSEDDATA", 8, file.begin());
  file[23] = 1;
  // The single table entry fills bytes 64 to 67. Its low byte 0x44 is 68, the position right after
  // the table, where the block is copied below.
  file[67] = 0x44;
  // 00 02 counts two three-byte tokens and 0x20 is the fill. 00 00 41 copies nothing and adds
  // 0x41; FE F3 42 splits into offset 0xFEF (4079) and length 3, which repeats the byte just
  // before it three times and adds 0x42.
  const std::uint8_t block[] = {0xAB, 0xCD, 0x00, 0x02, 0x20, 0x00, 0x00, 0x41, 0xFE, 0xF3, 0x42};
  std::copy(std::begin(block), std::end(block), file.begin() + 68);
  const auto result = decode(file);
  EXPECT_EQ(result.code, status::ok);
  EXPECT_EQ(result.output, (bytes{0x41, 0x41, 0x41, 0x41, 0x42}));
}

TEST(DataFile, NoBlocksAppendsNothing) {
  const auto result = decode(assemble_data_file({}));
  EXPECT_EQ(result.code, status::ok);
  EXPECT_TRUE(result.output.empty());
}

TEST(DataFile, WrongMagicIsNotADataFile) {
  auto file = assemble_data_file({make_block(1, {{0, 3, 2}})});
  file[7] = 'a';
  EXPECT_EQ(decode(file).code, status::not_data_file);
  EXPECT_EQ(decode(bytes{'S', 'S', 'E', 'D'}).code, status::not_data_file);
  EXPECT_EQ(decode(bytes{}).code, status::not_data_file);
}

TEST(DataFile, BlocksDecodeInTableOrderWhereverTheyLie) {
  const raw_block first = make_block('x', {{0, 4, '1'}});
  const raw_block second = make_block('y', {{0, 2, '2'}});
  auto file = assemble_data_file({second, first});  // bodies in reverse order
  // Swap the table entries so that the table names `first` first.
  std::swap_ranges(file.begin() + 64, file.begin() + 68, file.begin() + 68);
  const auto result = decode(file);
  EXPECT_EQ(result.code, status::ok);
  EXPECT_EQ(result.output, (bytes{'x', 'x', 'x', 'x', '1', 'y', 'y', '2'}));
}

TEST(DataFile, TheSameOffsetTwiceDecodesTwiceFromItsOwnFill) {
  auto file = assemble_data_file({make_block('q', {{4079, 2, 'z'}}), make_block('w', {{0, 0, 'v'}})});
  // Both entries now name the 'q' block, and the 'w' body is never reached. Offset 4079 at a
  // block's start reads the fill 'q', then the 'q' just written. A window carried on from the
  // first pass would copy its last byte, 'z', instead.
  std::copy_n(file.begin() + 64, 4, file.begin() + 68);
  const auto result = decode(file);
  EXPECT_EQ(result.output, (bytes{'q', 'q', 'z', 'q', 'q', 'z'}));
}

TEST(DataFile, EveryTruncationFailsAfterTheWholeBlocksBeforeIt) {
  const auto blocks = random_blocks(11, 5);
  const auto file = assemble_data_file(blocks);
  std::vector<std::size_t> block_ends;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // This takes the bodies to lie in table order without gaps, so a block ends where the next
    // begins.
    const std::size_t next = i + 1 < blocks.size() ? load_be32(&file[64 + 4 * (i + 1)]) : file.size();
    block_ends.push_back(next);
  }
  for (std::size_t size = 0; size < file.size(); ++size) {
    const bytes prefix(file.begin(), file.begin() + static_cast<long>(size));
    const auto result = decode(prefix);
    if (size < 8) {
      EXPECT_EQ(result.code, status::not_data_file) << size;
      continue;
    }
    ASSERT_EQ(result.code, status::data_file_cut_short) << size;
    // The ends ascend, so counting those within the size gives the number of leading whole blocks.
    // A prefix that stops inside the 20-byte table counts 0 and must give no output.
    const auto whole = static_cast<std::size_t>(
        std::count_if(block_ends.begin(), block_ends.end(), [&](std::size_t end) { return end <= size; }));
    ASSERT_EQ(result.output, reference_output(blocks, whole)) << size;
  }
  EXPECT_EQ(decode(file).output, reference_output(blocks, blocks.size()));
}

TEST(DataFile, BlockOffsetBeyondTheEndIsATruncation) {
  auto file = assemble_data_file({make_block(1, {{0, 3, 2}}), make_block(1, {{0, 3, 2}})});
  // Byte 68 is the second entry. The offset lies 16 below 2^32, so a bounds check adding 16 or
  // more to it in 32 bits would wrap to a small value.
  store_be32(&file[68], 0xFFFFFFF0u);
  const auto result = decode(file);
  EXPECT_EQ(result.code, status::data_file_cut_short);
  EXPECT_EQ(result.output, (bytes{1, 1, 1, 2}));
}

TEST(DataFile, WorkersKeepBlockOrderAndStopAtTheFirstFailure) {
  const auto blocks = random_blocks(99, 700);  // many runs of blocks
  auto file = assemble_data_file(blocks);
  const auto expected = reference_output(blocks, blocks.size());
  for (unsigned workers : {1u, 2u, 3u, 4u, 8u}) {
    const auto result = decode(file, workers);
    EXPECT_EQ(result.code, status::ok) << workers;
    EXPECT_TRUE(result.output == expected) << workers;
  }
  EXPECT_TRUE(decode(file, 3, reference_decode_block).output == expected);

  // Block 450 points past the end: everything before it, nothing after.
  store_be32(&file[64 + 4 * 450], 0x7FFFFFFFu);
  // Entries count from 0, so 450 blocks precede the bad one; blocks 451 to 699 are intact but must
  // not appear, whichever worker gets them.
  for (unsigned workers : {1u, 3u, 4u}) {
    const auto result = decode(file, workers);
    EXPECT_EQ(result.code, status::data_file_cut_short) << workers;
    EXPECT_TRUE(result.output == reference_output(blocks, 450)) << workers;
  }
}

TEST(DataFile, ALateLargeBlockAfterSmallOnesDecodesWhole) {
  // Buffers are sized by the first block; a far larger one later must fit.
  std::vector<raw_block> blocks = {make_block('a', {{0, 1, 'b'}}), make_block('c', {{0, 2, 'd'}})};
  // Each token copies 15 bytes and adds a literal, so 3 bytes of input become 16 of output, while
  // the first block yields only 'a' and 'b'.
  std::vector<token> many(max_block_tokens, token{4079, 15, 'e'});
  blocks.push_back(make_block('f', many));
  blocks.push_back(make_block('g', {{0, 0, 'h'}, {0, 0, 'i'}}));
  const auto file = assemble_data_file(blocks);
  for (unsigned workers : {1u, 2u}) {
    const auto result = decode(file, workers);
    EXPECT_EQ(result.code, status::ok);
    EXPECT_TRUE(result.output == reference_output(blocks, blocks.size())) << workers;
  }
}

TEST(DataFile, AFullOutputIsAWriteFailure) {
  const auto blocks = random_blocks(5, 300);
  const auto file = assemble_data_file(blocks);
  for (unsigned workers : {1u, 4u}) {
    // Only the status is checked, not how many of the 1000 bytes were filled before the failure.
    const auto result = decode(file, workers, decode_block, 1000);
    EXPECT_EQ(result.code, status::write_failed) << workers;
  }
}

}  // namespace
}  // namespace honmon
