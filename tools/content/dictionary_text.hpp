#pragma once
// Deterministic, dictionary-like content for tests and benchmarks: entries
// with a headword, a reading in 2-byte characters, definitions and example
// sentences drawn from a Zipf-distributed vocabulary, and a few 0x1F markup
// codes, as the pages of a compressed dictionary disc hold.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace honmon {

std::vector<std::uint8_t> dictionary_text(std::uint64_t seed, std::size_t size);

// A small deterministic pseudo-random generator (splitmix64), so that tests
// and fixtures come out the same on every machine.
class seeded_random {
 public:
  explicit seeded_random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound).
  std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : next() % bound; }

 private:
  std::uint64_t state_;
};

}  // namespace honmon
