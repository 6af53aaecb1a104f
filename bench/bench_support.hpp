#pragma once
// Shared pieces of the benchmarks: timing rounds, medians, and the test
// sets held in memory as blocks.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <honmon/pack.hpp>

namespace honmon::bench {

struct timing {
  double median = 0, min = 0, max = 0;  // seconds
};

template <class F>
timing time_rounds(int rounds, F&& run) {
  std::vector<double> seconds;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return {seconds[seconds.size() / 2], seconds.front(), seconds.back()};
}

// Blocks whose tokens all copy `length` bytes from random offsets, each
// block as long as the format allows.
std::vector<raw_block> uniform_length_blocks(unsigned length, std::size_t output_bytes);

// Dictionary-like content packed by the encoder, block by block.
std::vector<raw_block> packed_text_blocks(std::size_t output_bytes, std::size_t block_size,
                                          match_policy policy = match_policy::fast_decoding);

}  // namespace honmon::bench
