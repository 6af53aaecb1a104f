// The reader's cache of decoded blocks on its own: a second reader of a
// block being decoded waits for that one decoding and is woken by it, and
// the cache never holds more than its bound.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "reader/block_cache.hpp"

namespace honmon {
namespace {

using namespace std::chrono_literals;

// A decoded block that takes `capacity` bytes of the cache (its bytes are
// never read here).
block_ptr block_of(std::size_t capacity) {
  auto block = std::make_shared<decoded_block>();
  block->capacity = capacity;
  block->size = capacity;
  return block;
}

// Waits for `done`, up to a bound far beyond what it needs: a state that
// never comes fails the test instead of hanging it.
template <class Condition>
bool eventually(Condition done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// A thread that finds a block claimed sleeps until the claim ends: kept,
// it gets the block; dropped, it claims the block itself. The waiter is
// asleep in the cache before the claim ends, every run.
TEST(BlockCache, AReaderWaitingForABlockIsWokenWhenItsDecodingEnds) {
  for (const bool kept : {true, false}) {
    block_cache cache(std::size_t{4} << 20);
    ASSERT_EQ(cache.find_or_claim(7, false), nullptr);  // this thread decodes block 7
    auto second = std::async(std::launch::async, [&] { return cache.find_or_claim(7, false); });
    ASSERT_TRUE(eventually([&] { return cache.waiting() == 1; })) << "the second reader never waited";
    const block_ptr decoded = block_of(4096);
    if (kept) {
      cache.keep(7, decoded, false);
    } else {
      cache.drop(7);
    }
    const bool woken = second.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(woken) << (kept ? "keep()" : "drop()") << " woke nobody";
    if (!woken) {
      // Wakes it another way, so that the test can end: a drop in the same part.
      ASSERT_EQ(cache.find_or_claim(8, false), nullptr);
      cache.drop(8);
    }
    const block_ptr got = second.get();
    if (kept) {
      EXPECT_EQ(got, decoded) << "the waiter gets the one decoding";
    } else {
      EXPECT_EQ(got, nullptr) << "the waiter claims the block to decode it itself";
      cache.drop(7);
    }
  }
}

// The same for a run decoded ahead and kept at once.
TEST(BlockCache, AReaderWaitingForABlockOfARunIsWokenWhenTheRunIsKept) {
  block_cache cache(std::size_t{4} << 20);
  for (std::size_t b = 16; b < 20; ++b) ASSERT_TRUE(cache.try_claim(b));
  auto second = std::async(std::launch::async, [&] { return cache.find_or_claim(18, false); });
  ASSERT_TRUE(eventually([&] { return cache.waiting() == 1; }));
  std::vector<block_ptr> run = {block_of(4096), block_of(4096), block_of(4096), block_of(4096)};
  const block_ptr wanted = run[2];
  cache.keep_run(16, run);
  const bool woken = second.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(woken) << "keep_run() woke nobody";
  if (!woken) {
    ASSERT_EQ(cache.find_or_claim(21, false), nullptr);
    cache.drop(21);
  }
  EXPECT_EQ(second.get(), wanted);
}

// Blocks kept one after another in a cache of one part: once the next would
// pass the bound, the least recently used goes first, before the next is in.
TEST(BlockCache, KeepsNoMoreThanItsBound) {
  constexpr std::size_t bound = std::size_t{1} << 20;  // one part
  constexpr std::size_t each = 300u << 10;             // three fit, four do not
  for (const bool used_in_order : {false, true}) {
    block_cache cache(bound);
    for (std::size_t b = 0; b < 4; ++b) {
      ASSERT_EQ(cache.find_or_claim(b, false), nullptr);
      cache.keep(b, block_of(each), used_in_order);
    }
    // Which ones went depends on the order of use; that three are left
    // does not. A block still kept is found; one that went is claimed.
    std::size_t still_kept = 0;
    for (std::size_t b = 0; b < 4; ++b) {
      if (cache.find_or_claim(b, false)) {
        ++still_kept;
      } else {
        cache.drop(b);
      }
    }
    EXPECT_LE(still_kept * each, bound) << still_kept << " blocks of " << each << " bytes kept, in order: " << used_in_order;
  }
  // A block larger than the whole cache is not kept at all.
  block_cache small(bound);
  ASSERT_EQ(small.find_or_claim(0, false), nullptr);
  small.keep(0, block_of(bound + 1), false);
  EXPECT_EQ(small.find_or_claim(0, false), nullptr);
  small.drop(0);
}

}  // namespace
}  // namespace honmon
