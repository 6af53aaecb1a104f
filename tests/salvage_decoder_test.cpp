// The decoder that tracks unknown bytes, against the plain decoder: every
// byte it calls known is the plain decoder's byte, whatever was lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <honmon/pack.hpp>

#include "content/dictionary_text.hpp"
#include "reference/reference_decoder.hpp"
#include "salvage/tracking_decoder.hpp"
#include "support/decoding.hpp"
#include "support/random_blocks.hpp"

namespace honmon {
namespace {

using testing::decode_with;

// A block's bytes from the token count on, as the data file holds them.
std::vector<std::uint8_t> block_bytes(const raw_block& block) {
  const auto count = static_cast<std::uint16_t>(block.tokens.size() / token_size);
  std::vector<std::uint8_t> bytes(block_header_size + block.tokens.size());
  bytes[0] = static_cast<std::uint8_t>(count >> 8);
  bytes[1] = static_cast<std::uint8_t>(count);
  bytes[2] = block.fill;
  std::copy(block.tokens.begin(), block.tokens.end(), bytes.begin() + block_header_size);
  return bytes;
}

struct lost_block {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> readable;
  partly_read_block view() const { return {bytes, readable}; }
};

// `bytes` with the ranges [from, to) lost; their bytes are scrambled, as a
// reader that failed could leave them, so that no lost byte is used.
lost_block losing(std::vector<std::uint8_t> bytes, const std::vector<std::pair<std::size_t, std::size_t>>& lost) {
  lost_block block{std::move(bytes), {}};
  block.readable.assign(block.bytes.size(), 1);
  for (const auto& [from, to] : lost) {
    for (std::size_t i = from; i < std::min(to, block.bytes.size()); ++i) {
      block.readable[i] = 0;
      block.bytes[i] = static_cast<std::uint8_t>(block.bytes[i] * 7 + 13);
    }
  }
  return block;
}

std::size_t count_known(const tracked_block& decoded) {
  return static_cast<std::size_t>(std::count(decoded.known.begin(), decoded.known.end(), 1));
}

// Every byte called known is right; a size called known is right; a size
// not known is never more than the block's.
void expect_sound(const tracked_block& decoded, const std::vector<std::uint8_t>& plain, const std::string& what) {
  ASSERT_EQ(decoded.bytes.size(), decoded.known.size()) << what;
  if (decoded.size_known) {
    ASSERT_EQ(decoded.bytes.size(), plain.size()) << what;
  } else {
    ASSERT_LE(decoded.bytes.size(), plain.size()) << what;
  }
  for (std::size_t i = 0; i < decoded.bytes.size(); ++i) {
    if (decoded.known[i] == 0) continue;
    ASSERT_EQ(decoded.bytes[i], plain[i]) << what << ": byte " << i << " of " << plain.size();
  }
}

// A block of whole pages whose last literal is kept: the bytes before it
// are one short of the pages.
raw_block block_keeping_its_last_literal(seeded_random& random) {
  std::vector<token> tokens = testing::tokens_ending_on_a_page(random);
  while (tokens.back().length == 0) tokens = testing::tokens_ending_on_a_page(random);
  --tokens.back().length;
  return make_block(static_cast<std::uint8_t>(random.next()), tokens);
}

raw_block random_or_real_block(seeded_random& random, std::size_t i) {
  if (i % 4 == 0) return block_keeping_its_last_literal(random);
  if (i % 2 == 0) return testing::random_block(random);
  const std::size_t size = 2 + random.below(3 * page_size);
  const std::size_t whole_pages = random.below(4) == 0 ? page_size * (1 + random.below(8)) : 0;
  const std::size_t chosen = whole_pages != 0 ? whole_pages : (size % page_size == 1 ? size + 1 : size);
  return encode_block(dictionary_text(i, chosen));
}

TEST(SalvageDecoder, EveryByteCalledKnownIsThePlainDecodersOnRandomBlocksWithRandomLosses) {
  seeded_random random(3434);
  for (std::size_t i = 0; i < 3000; ++i) {
    const raw_block block = random_or_real_block(random, i);
    const std::vector<std::uint8_t> plain = decode_with(reference_decode_block, block);
    std::vector<std::uint8_t> bytes = block_bytes(block);
    // Up to three lost ranges anywhere, the header included, of 1 to 2048
    // bytes; sometimes the file is cut short as well.
    std::vector<std::pair<std::size_t, std::size_t>> lost;
    for (std::size_t r = random.below(4); r > 0; --r) {
      const std::size_t from = random.below(bytes.size());
      lost.emplace_back(from, from + 1 + random.below(random.below(2) == 0 ? 8 : page_size));
    }
    if (random.below(6) == 0) bytes.resize(random.below(bytes.size() + 1));
    const lost_block damaged = losing(bytes, lost);

    const lost_block read_whole = losing(block_bytes(block), {});
    const block_size_evidence whole = *size_from_own_tokens(read_whole.view());
    ASSERT_EQ(*whole.size, plain.size());
    // What the salvage may know from outside: nothing, the size, or the size
    // and how a block of whole pages ended.
    // The token count too, as the block table's offsets tell it when the
    // block's own did not read.
    const auto count = static_cast<std::uint32_t>(block.tokens.size() / token_size);
    const block_size_evidence outside[] = {{},
                                           {whole.size, block_ending::unknown, std::nullopt},
                                           whole,
                                           {std::nullopt, block_ending::unknown, count},
                                           {whole.size, whole.ending, count}};
    for (const block_size_evidence& evidence : outside) {
      expect_sound(decode_tracking(damaged.view(), evidence), plain,
                   "block " + std::to_string(i) + ", evidence " + std::to_string(&evidence - outside));
    }
  }
}

TEST(SalvageDecoder, ABlockReadWholeDecodesAsThePlainDecoderDoes) {
  seeded_random random(77);
  for (std::size_t i = 0; i < 2000; ++i) {
    const raw_block block = random_or_real_block(random, i);
    const lost_block whole = losing(block_bytes(block), {});
    const tracked_block decoded = decode_tracking(whole.view(), {});
    ASSERT_TRUE(decoded.size_known) << i;
    ASSERT_EQ(decoded.bytes, decode_with(reference_decode_block, block)) << i;
    ASSERT_EQ(count_known(decoded), decoded.bytes.size()) << i;
  }
}

// Small blocks whose every decoded byte is told: which are known after a loss.
struct loss_case {
  const char* what;
  std::uint8_t fill;
  std::vector<token> tokens;
  std::vector<std::pair<std::size_t, std::size_t>> lost;  // in the block's bytes from the token count on
  block_size_evidence outside;
  bool size_known;
  std::vector<int> known;  // 1 for each decoded byte that must be known
};

std::size_t token_at(std::size_t j) { return block_header_size + token_size * j; }

TEST(SalvageDecoder, WhatALossLeavesKnown) {
  // Tokens (offset, length, literal); offset 4079 repeats the byte before.
  const std::vector<token> three{{0, 2, 'a'}, {4079, 2, 'b'}, {4079, 1, 'c'}};  // x x a, a a b, b c (fill x)
  const loss_case cases[] = {
      {"nothing lost", 'x', three, {}, {}, true, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"a literal lost: it and the copies of it", 'x', three, {{token_at(0) + 2, token_at(0) + 3}}, {}, true,
       {1, 1, 0, 0, 0, 1, 1, 1}},
      {"the fill byte lost: the copies of the fill", 'x', three, {{2, 3}}, {}, true, {0, 0, 1, 1, 1, 1, 1, 1}},
      {"a length lost, size unknown: the tokens before it only", 'x', three,
       {{token_at(1) + 1, token_at(1) + 2}}, {}, false, {1, 1, 1}},
      {"a length lost, size known: the tokens after it from the end", 'x', three,
       {{token_at(1) + 1, token_at(1) + 2}}, {8, block_ending::unknown, std::nullopt}, true, {1, 1, 1, 0, 0, 0, 0, 1}},
      {"the token count lost, size known: every token up to the size", 'x', three, {{0, 2}},
       {8, block_ending::unknown, std::nullopt}, true, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"the token count lost, size unknown: nothing", 'x', three, {{0, 2}}, {}, false, {}},
      {"cut short inside a token, size known", 'x', three, {{token_at(2), 100}}, {8, block_ending::unknown, std::nullopt}, true,
       {1, 1, 1, 1, 1, 1, 0, 0}},
  };
  for (const loss_case& c : cases) {
    const raw_block block = make_block(c.fill, c.tokens);
    const tracked_block decoded = decode_tracking(losing(block_bytes(block), c.lost).view(), c.outside);
    EXPECT_EQ(decoded.size_known, c.size_known) << c.what;
    std::vector<int> known(decoded.known.begin(), decoded.known.end());
    EXPECT_EQ(known, c.known) << c.what;
    expect_sound(decoded, decode_with(reference_decode_block, block), c.what);
  }
}

TEST(SalvageDecoder, ABlockOfWholePagesWhoseEndingIsUnknownKeepsOnlyWhatBothEndingsAgreeOn) {
  // 4096 bytes: a literal, then copies of the byte before (one run of 'r'),
  // then literals that all differ from their neighbours, then a last token
  // whose literal is dropped. One token's length in the run is lost.
  std::vector<token> tokens{{0, 0, 'r'}};
  for (int i = 0; i < 200; ++i) tokens.push_back({4079, 15, 'r'});
  std::size_t produced = 1 + 200 * 16;
  for (unsigned c = 0; produced < 2 * page_size; ++c, ++produced) tokens.push_back({0, 0, static_cast<std::uint8_t>('A' + c % 26)});
  tokens.push_back({0, 0, 'z'});
  const raw_block block = make_block('x', tokens);
  const std::vector<std::uint8_t> plain = decode_with(reference_decode_block, block);
  ASSERT_EQ(plain.size(), 2 * page_size);
  const lost_block damaged = losing(block_bytes(block), {{token_at(100) + 1, token_at(100) + 2}});

  const tracked_block told = decode_tracking(damaged.view(), {plain.size(), block_ending::literal_dropped, std::nullopt});
  const tracked_block untold = decode_tracking(damaged.view(), {plain.size(), block_ending::unknown, std::nullopt});
  expect_sound(told, plain, "ending told");
  expect_sound(untold, plain, "ending unknown");
  // Told, the varied tail is known; untold, the run of 'r' still is (both
  // placements agree on it), the varied tail is not.
  const std::size_t tail_from = 1 + 200 * 16;
  EXPECT_EQ(told.known[plain.size() - 2], 1);
  EXPECT_EQ(untold.known[plain.size() - 2], 0);
  EXPECT_EQ(untold.known[tail_from - 20], 1);
  EXPECT_EQ(told.known[tail_from - 20], 1);
}

}  // namespace
}  // namespace honmon
