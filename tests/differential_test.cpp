#include <gtest/gtest.h>

#include <honmon/block.hpp>
#include "reference/reference_decoder.hpp"
#include "support/decoding.hpp"
#include "support/random_blocks.hpp"

namespace honmon {
namespace {

using testing::decode_with;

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
