#include <gtest/gtest.h>

#include <algorithm>

#include <honmon/block.hpp>
#include "reference/reference_decoder.hpp"
#include "support/decoding.hpp"
#include "support/random_blocks.hpp"

namespace honmon {
namespace {

using testing::decode_with;
using testing::random_token;

TEST(Differential, FastDecoderMatchesReferenceOnRandomTokenStreams) {
  seeded_random random(20261220);
  std::size_t page_endings = 0;
  for (int i = 0; i < 4000; ++i) {
    const raw_block block = testing::random_block(random);
    const auto expected = decode_with(reference_decode_block, block);
    ASSERT_EQ(decode_with(decode_block, block), expected) << "stream " << i;
    if (!expected.empty() && expected.size() % page_size == 0) ++page_endings;
  }
  // The generator must really reach the page-boundary rule.
  EXPECT_GT(page_endings, 50u);
}

TEST(Differential, NearCopiesOfEveryDistanceAroundTheirOwnLength) {
  // A copy from d bytes back (offset 4080 - d) reads only final bytes while
  // its length is at most d, and repeats its own output beyond that: lengths
  // d - 1, d and d + 1, for every distance below 16, after prefixes of every
  // phase, with tokens around it so that the 16-byte stores are overwritten.
  seeded_random random(4065);
  for (unsigned distance = 1; distance < 16; ++distance) {
    for (unsigned length = distance - 1; length <= std::min(distance + 1, 15u); ++length) {
      for (unsigned prefix = 0; prefix < 20; ++prefix) {
        std::vector<token> tokens;
        for (unsigned i = 0; i < prefix; ++i) tokens.push_back(random_token(random, static_cast<unsigned>(random.below(4))));
        const auto offset = static_cast<unsigned>(window_size - distance);
        tokens.push_back({offset, length, static_cast<std::uint8_t>(random.next())});
        tokens.push_back({offset, 15, static_cast<std::uint8_t>(random.next())});
        tokens.push_back(random_token(random, static_cast<unsigned>(random.below(16))));
        const raw_block block = make_block(static_cast<std::uint8_t>(random.next()), tokens);
        ASSERT_EQ(decode_with(decode_block, block), decode_with(reference_decode_block, block))
            << "distance " << distance << ", length " << length << ", prefix " << prefix;
      }
    }
  }
}

// Tokens that produce exactly `bytes` bytes of varied content, so that a
// near copy after them starts at any position of a 16-byte line; `far`
// copies reach back past 16 bytes only.
std::vector<token> lead_of(std::size_t bytes, seeded_random& random) {
  std::vector<token> tokens;
  while (bytes > 0) {
    const auto length = static_cast<unsigned>(std::min<std::size_t>(bytes - 1, random.below(16)));
    tokens.push_back({static_cast<unsigned>(random.below(window_size - 32)), length,
                      static_cast<std::uint8_t>(random.next())});
    bytes -= length + 1;
  }
  return tokens;
}

TEST(Differential, NearCopiesOfEveryDistanceLengthAndAlignment) {
  // Distances 1 to 15 (offsets 4079 to 4065), lengths 1 to 15, each
  // starting at every position of a 16-byte line; twice in a row, so that
  // the second reads the first's output. Where: at the block's start (the
  // copy reads the fill bytes in the cells not written yet and crosses
  // into the block's own output), just past the window (the ring has
  // wrapped: the cells read were written 4080 bytes before), and long past
  // it.
  seeded_random random(1515);
  for (std::size_t base : {std::size_t{0}, window_size - 8, 3 * window_size + 5}) {
    for (unsigned distance = 1; distance < 16; ++distance) {
      for (unsigned length = 1; length < 16; ++length) {
        for (unsigned alignment = 0; alignment < 16; ++alignment) {
          std::vector<token> tokens = lead_of(base + alignment, random);
          const auto offset = static_cast<unsigned>(window_size - distance);
          tokens.push_back({offset, length, static_cast<std::uint8_t>(random.next())});
          tokens.push_back({offset, length, static_cast<std::uint8_t>(random.next())});
          tokens.push_back({static_cast<unsigned>(random.below(window_size)), 15, 0x5A});
          const raw_block block = make_block(static_cast<std::uint8_t>(random.next()), tokens);
          ASSERT_EQ(decode_with(decode_block, block), decode_with(reference_decode_block, block))
              << "base " << base << ", distance " << distance << ", length " << length << ", alignment "
              << alignment;
        }
      }
    }
  }
}

TEST(Differential, NearCopyThatEndsTheBlockOnAPageKeepsTheLastLiteralRule) {
  // A near copy as the last token: when it completes a whole number of
  // pages its literal is dropped, one byte short of that it is kept.
  seeded_random random(2048);
  for (std::size_t pages : {1u, 2u, 3u}) {
    for (unsigned distance = 1; distance < 16; ++distance) {
      for (unsigned length = 1; length < 16; ++length) {
        for (std::size_t short_of_page : {std::size_t{0}, std::size_t{1}}) {
          std::vector<token> tokens = lead_of(pages * page_size - length - short_of_page, random);
          tokens.push_back({static_cast<unsigned>(window_size - distance), length, 0xEE});
          const std::uint8_t fill = static_cast<std::uint8_t>(random.next());
          const raw_block block = make_block(fill, tokens);
          const auto expected = decode_with(reference_decode_block, block);
          ASSERT_EQ(expected.size(), pages * page_size);
          // Only a literal that is kept shows when it changes.
          tokens.back().literal = 0x11;
          ASSERT_EQ(decode_with(reference_decode_block, make_block(fill, tokens)) != expected, short_of_page == 1);
          ASSERT_EQ(decode_with(decode_block, block), expected)
              << pages << " pages, distance " << distance << ", length " << length << ", short by " << short_of_page;
        }
      }
    }
  }
}

TEST(Differential, FastDecoderNeverWritesPastTheBufferBound) {
  // Guard bytes after the documented buffer size stay untouched.
  seeded_random random(7);
  for (int i = 0; i < 500; ++i) {
    const raw_block block = testing::random_block(random);
    const auto count = static_cast<std::uint32_t>(block.tokens.size() / 3);
    std::vector<std::uint8_t> buffer(block_buffer_size(count) + 64, 0xA5);
    decode_block({block.tokens.data(), count, block.fill}, buffer.data());
    for (std::size_t g = block_buffer_size(count); g < buffer.size(); ++g) ASSERT_EQ(buffer[g], 0xA5);
  }
}

}  // namespace
}  // namespace honmon
