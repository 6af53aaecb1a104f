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
