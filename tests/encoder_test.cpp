#include <gtest/gtest.h>

#include <numeric>

#include "content/dictionary_text.hpp"
#include <honmon/format.hpp>
#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

namespace honmon {
namespace {

std::vector<std::uint8_t> decode_all(const std::vector<std::uint8_t>& file) {
  memory_source source(file);
  memory_sink sink;
  // A failed decode is recorded but does not stop here: the partial output is returned, and the
  // caller's comparison reports the content too.
  EXPECT_EQ(decode_data_file(source, sink, {2}), status::ok);
  return sink.bytes();
}

std::vector<std::uint8_t> random_bytes(std::uint64_t seed, std::size_t size, unsigned alphabet) {
  seeded_random random(seed);
  std::vector<std::uint8_t> out(size);
  // Values run from 0 to alphabet - 1, so 256 covers every byte and 3 gives many chance repeats;
  // above 256 the cast would fold values together.
  for (auto& b : out) b = static_cast<std::uint8_t>(random.below(alphabet));
  return out;
}

TEST(Encoder, RoundTripsContentForManyBlockSizes) {
  const auto text = dictionary_text(3, 200000);
  const std::vector<std::vector<std::uint8_t>> contents = {
      text, random_bytes(1, 100000, 256), random_bytes(2, 70000, 3), std::vector<std::uint8_t>(50000, 0)};
  for (const auto& content : contents) {
    // 4 is the smallest size used, since 3 is refused. A full block of 2049 would be a page plus
    // one byte, so that limit forces smaller blocks.
    for (std::size_t block_size : {4u, 5u, 2048u, 2049u, 4096u, 5000u, 16384u, 65534u}) {
      ASSERT_EQ(decode_all(encode_data_file(content, block_size)), content)
          << "block size " << block_size << ", " << content.size() << " bytes";
    }
  }
}

TEST(Encoder, RoundTripsEveryAwkwardLength) {
  // Lengths around page multiples, including 2048k + 1 which must be split.
  const auto text = dictionary_text(4, 9000);
  // 1 is missing because it cannot be encoded at all. 2049, 4097, 6145 and 8193 are one past 1, 2,
  // 3 and 4 pages.
  for (std::size_t size : {0u, 2u, 3u, 2047u, 2048u, 2049u, 2050u, 4096u, 4097u, 6145u, 8193u}) {
    const std::vector<std::uint8_t> content(text.begin(), text.begin() + static_cast<long>(size));
    // Blocks of 4 are awkward in another way: 2049 is 512 * 4 + 1, and the lone last byte may not
    // form a block, so the tail has to be divided differently, such as 3 + 2.
    for (std::size_t block_size : {4u, 2048u, 2049u, 16384u}) {
      ASSERT_EQ(decode_all(encode_data_file(content, block_size)), content) << size << "/" << block_size;
    }
  }
}

TEST(Encoder, RoundTripsNearRepeatsOfEveryPeriodAndAlignment) {
  // Runs that repeat 1 to 15 bytes, each starting at every position of a
  // 16-byte line and running past the window, between random bytes: the
  // nearest-match encoder writes them as near copies (overlapping ones
  // among them), which the decoder must give back exactly.
  seeded_random random(16);
  std::vector<std::uint8_t> content;
  for (unsigned period = 1; period < 16; ++period) {
    for (unsigned alignment = 0; alignment < 16; ++alignment) {
      while (content.size() % 16 != alignment) content.push_back(static_cast<std::uint8_t>(random.next()));
      std::vector<std::uint8_t> pattern(period);
      for (auto& b : pattern) b = static_cast<std::uint8_t>(random.next());
      // Runs are 3 to 62 bytes long, so a run no longer than its period holds no repeat, while a
      // long run of a short period invites copies that overlap their own output.
      const std::size_t run = 3 + random.below(60);
      for (std::size_t i = 0; i < run; ++i) content.push_back(pattern[i % period]);
    }
  }
  for (std::size_t i = 0; i < 5000; ++i) content.push_back(content[i % 7]);  // one run longer than the window
  for (const match_policy policy : {match_policy::nearest, match_policy::fast_decoding}) {
    // Both sizes are multiples of 16, so full blocks keep each run at the same position in a
    // 16-byte line as in the content.
    for (std::size_t block_size : {2048u, 16384u}) {
      ASSERT_EQ(decode_all(encode_data_file(content, block_size, policy)), content) << "block size " << block_size;
    }
  }
}

TEST(Encoder, PlansNoBlockThatCannotBeExpressed) {
  for (std::size_t total : {2u, 3u, 2049u, 4097u, 100000u}) {
    for (std::size_t block_size : {4u, 2049u, 4097u, 16384u}) {
      const auto sizes = plan_block_sizes(total, block_size);
      EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}), total);
      for (std::size_t s : sizes) {
        // The last literal of a block is dropped when the bytes before it fill whole pages, so a
        // size of 2048k + 1 would lose its final byte.
        EXPECT_NE(s % page_size, 1u);
        EXPECT_LE(s, block_size);
      }
    }
  }
  // A total of 1 has no other division to fall back on, so it throws.
  EXPECT_THROW(plan_block_sizes(1, 16384), std::invalid_argument);
  EXPECT_THROW(plan_block_sizes(10, 3), std::invalid_argument);
}

TEST(Encoder, PacksDictionaryTextToAboutHalf) {
  // 4 << 20 is 4194304 bytes, so the bounds below allow a packed size of roughly 1.47 to 2.52
  // million bytes.
  const auto text = dictionary_text(5, 4 << 20);
  const double ratio = static_cast<double>(encode_data_file(text).size()) / static_cast<double>(text.size());
  EXPECT_LT(ratio, 0.6);
  EXPECT_GT(ratio, 0.35);  // content that packs far better would flatter the benchmarks
}

}  // namespace
}  // namespace honmon

namespace honmon::testing {
namespace {

// A data file made a few blocks at a time is the file made at once, byte
// for byte, however the batches fall.
TEST(Encoder, ADataFileMadeABatchOfBlocksAtATimeIsTheOneMadeAtOnce) {
  const auto text = dictionary_text(6, 300001);
  for (const std::size_t size : {std::size_t{0}, std::size_t{2}, std::size_t{2049}, std::size_t{300001}}) {
    const std::span<const std::uint8_t> content(text.data(), size);
    for (const std::size_t block_size : {std::size_t{700}, std::size_t{16384}}) {
      for (const std::size_t blocks_per_batch : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        data_file_stream stream(size, block_size);
        std::vector<std::uint8_t> file = stream.head();
        std::size_t at = 0;
        while (!stream.done()) {
          // The stream decides how much content the next batch takes; passing exactly that many
          // bytes keeps its block plan and `at` in step.
          const std::size_t n = stream.next_content_size(blocks_per_batch);
          const auto bytes = stream.encode_next(content.subspan(at, n));
          file.insert(file.end(), bytes.begin(), bytes.end());
          at += n;
        }
        // The head was put in first only to hold its place. Its block offsets depend on the packed
        // sizes of earlier blocks, so it is written again, over the same bytes, once the last
        // batch is done.
        std::copy(stream.head().begin(), stream.head().end(), file.begin());
        EXPECT_EQ(at, size);
        EXPECT_TRUE(file == encode_data_file(content, block_size))
            << size << " bytes, blocks of " << block_size << ", " << blocks_per_batch << " a batch";
      }
    }
  }
  EXPECT_THROW(data_file_stream(1, 700), std::invalid_argument);
  // This needs 65536 full blocks, one more than 16 bits can count, and is refused from the size
  // alone, before any content is given.
  EXPECT_THROW(data_file_stream(std::uint64_t{65536} * 16384, 16384), std::invalid_argument);
}

// Content of a size not known ahead, given in pieces of any size, makes a
// data file with the blocks plan_block_sizes gives for its whole size, and
// that decodes to it.
TEST(Encoder, ADataFileOfUnknownSizeHasTheBlocksOfItsWholeContent) {
  const auto text = dictionary_text(7, 300001);
  // 1401 is two blocks of 700 and a byte: the plan shortens the second.
  for (const std::size_t size : {std::size_t{0}, std::size_t{2}, std::size_t{1401}, std::size_t{2049}, std::size_t{300001}}) {
    const std::span<const std::uint8_t> content(text.data(), size);
    for (const std::size_t block_size : {std::size_t{700}, std::size_t{2049}, std::size_t{16384}}) {
      for (const std::size_t piece : {std::size_t{1}, std::size_t{4097}, std::size_t{1} << 20}) {
        // A byte at a time over the smaller contents only: over 300,001 bytes
        // it takes minutes under the sanitizers and crosses no other border.
        if (piece == 1 && size > 2049) continue;
        unsized_data_file_stream stream(block_size);
        std::vector<std::uint8_t> file = stream.head();
        const std::string what = std::to_string(size) + " bytes, blocks of " + std::to_string(block_size) +
                                 ", pieces of " + std::to_string(piece);
        const auto append_all = [&] {
          for (std::size_t at = 0; at < size; at += piece) {
            const auto bytes = stream.add(content.subspan(at, std::min(piece, size - at)));
            file.insert(file.end(), bytes.begin(), bytes.end());
          }
          const auto last = stream.finish();
          file.insert(file.end(), last.begin(), last.end());
        };
        ASSERT_NO_THROW(append_all()) << what;
        std::copy(stream.head().begin(), stream.head().end(), file.begin());
        EXPECT_EQ(stream.content_size(), size) << what;
        EXPECT_EQ(std::size_t{file[data_block_count_offset]} << 8 | file[data_block_count_offset + 1], plan_block_sizes(size, block_size).size()) << what;
        EXPECT_TRUE(decode_all(file) == std::vector<std::uint8_t>(content.begin(), content.end())) << what;
      }
    }
  }
  unsized_data_file_stream one_byte(700);
  (void)one_byte.add(std::span<const std::uint8_t>(text.data(), 1));
  EXPECT_THROW(one_byte.finish(), std::invalid_argument);
  unsized_data_file_stream too_long(4);
  EXPECT_THROW((void)too_long.add(std::span<const std::uint8_t>(text.data(), 65536 * 4 + 2)), std::invalid_argument);
}

}  // namespace
}  // namespace honmon::testing
