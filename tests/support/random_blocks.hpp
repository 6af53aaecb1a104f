#pragma once
// Random token streams that reach the decoder's corners: overlapping copies,
// offsets near 0 and 4079 and past 4080, blocks longer than a window, and
// blocks that end exactly on a page boundary.

#include "content/dictionary_text.hpp"
#include <algorithm>

#include <honmon/pack.hpp>

namespace honmon::testing {

inline unsigned random_offset(seeded_random& random) {
  switch (random.below(6)) {
    case 0: return static_cast<unsigned>(random.below(16));            // near 0
    case 1: return 4079 - static_cast<unsigned>(random.below(16));     // short distances
    case 2: return 4080 + static_cast<unsigned>(random.below(16));     // past the window
    default: return static_cast<unsigned>(random.below(4096));
  }
}

inline token random_token(seeded_random& random, unsigned length) {
  return {random_offset(random), length, static_cast<std::uint8_t>(random.next())};
}

// A block whose last copy ends exactly on a page boundary, 1 to 3 pages in.
inline std::vector<token> tokens_ending_on_a_page(seeded_random& random) {
  const std::size_t target = page_size * (1 + random.below(3));
  std::vector<token> tokens;
  std::size_t produced = 0;
  while (target - produced > 15) {
    const auto length = static_cast<unsigned>(std::min<std::size_t>(random.below(16), target - produced - 1));
    tokens.push_back(random_token(random, length));
    produced += length + 1;
  }
  tokens.push_back(random_token(random, static_cast<unsigned>(target - produced)));
  return tokens;
}

inline raw_block random_block(seeded_random& random) {
  std::vector<token> tokens;
  if (random.below(3) == 0) {
    tokens = tokens_ending_on_a_page(random);
  } else {
    const std::size_t count = random.below(4) == 0 ? random.below(3000) : random.below(200);
    for (std::size_t j = 0; j < count; ++j) {
      tokens.push_back(random_token(random, static_cast<unsigned>(random.below(16))));
    }
  }
  return make_block(static_cast<std::uint8_t>(random.next()), tokens);
}

}  // namespace honmon::testing
