/*
 * Builds pseudo-random dictionary entries until the requested number of bytes is reached. One
 * generator is passed by reference through the helpers: it first makes the vocabulary, then picks
 * words, lengths and examples for one entry after another. Each draw advances its state, so
 * adding, removing or reordering a draw changes the values that later ones get.
 */
#include "content/dictionary_text.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace honmon {

namespace {

constexpr std::size_t vocabulary_size = 12000;
constexpr char markup = 0x1F;

std::string make_word(seeded_random& random) {
  static const char* const syllables[] = {"ka", "ri", "to", "ne", "sa", "mo", "lu", "in", "er",
                                          "an", "st", "re", "ch", "el", "on", "ta", "ve", "di",
                                          "ou", "th", "pr", "al", "ex", "un", "ing", "ion"};
  // Gives 1 to 4 syllables, with 2 and 3 twice as likely as 1 or 4. Nothing stops the same word
  // from coming up at several ranks.
  const std::size_t count = 1 + random.below(3) + random.below(2);
  std::string word;
  for (std::size_t i = 0; i < count; ++i) word += syllables[random.below(std::size(syllables))];
  return word;
}

// Words ranked by frequency, and the cumulative Zipf weights to draw them by.
struct vocabulary {
  std::vector<std::string> words;
  std::vector<double> cumulative;

  explicit vocabulary(seeded_random& random) {
    double total = 0;
    for (std::size_t rank = 1; rank <= vocabulary_size; ++rank) {
      words.push_back(make_word(random));
      total += 1.0 / static_cast<double>(rank);
      cumulative.push_back(total);
    }
  }

  const std::string& draw(seeded_random& random) const {
    // The top 53 bits become a fraction in [0, 1), scaled to the total weight. The first
    // cumulative weight not below u picks the word: with 1, 1.5 and 1.83, a u of 1.2 gives index
    // 1.
    const double u = static_cast<double>(random.next() >> 11) * 0x1.0p-53 * cumulative.back();
    const auto at = std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin();
    return words[static_cast<std::size_t>(std::min<std::ptrdiff_t>(at, vocabulary_size - 1))];
  }
};

void append_reading(std::string& out, seeded_random& random) {
  const std::size_t characters = 2 + random.below(4);
  for (std::size_t i = 0; i < characters; ++i) {
    // A 2-byte character from a small syllabary-like row.
    out += static_cast<char>(0xA4);
    out += static_cast<char>(0xA1 + random.below(0x53));
  }
}

void append_sentence(std::string& out, const vocabulary& words, seeded_random& random) {
  const std::size_t length = 4 + random.below(9);
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0) out += ' ';
    out += words.draw(random);
  }
  out += ". ";
}

void append_entry(std::string& out, const vocabulary& words, seeded_random& random,
                  std::size_t number) {
  out += markup;
  out += "\x02";
  out += words.draw(random);
  out += markup;
  out += "\x03 \xA1\xDA";
  append_reading(out, random);
  out += "\xA1\xDB ";
  const std::size_t senses = 1 + random.below(3);
  for (std::size_t s = 1; s <= senses; ++s) {
    out += std::to_string(s) + ". ";
    append_sentence(out, words, random);
    if (random.below(2) == 0) {
      out += markup;
      // The space also ends the hex escape; an E right after \x04 would be read as another digit.
      out += "\x04 Ex: ";
      append_sentence(out, words, random);
    }
  }
  out += "(see " + std::to_string(number % 997) + ")\n";
}

}  // namespace

std::vector<std::uint8_t> dictionary_text(std::uint64_t seed, std::size_t size) {
  seeded_random random(seed);
  const vocabulary words(random);
  std::string text;
  // An entry stays under 1024 bytes, so the last one fits without reallocating.
  text.reserve(size + 1024);
  for (std::size_t number = 0; text.size() < size; ++number) append_entry(text, words, random, number);
  // Cuts the last entry at the exact size, possibly inside a 2-byte character.
  text.resize(size);
  return {text.begin(), text.end()};
}

}  // namespace honmon
