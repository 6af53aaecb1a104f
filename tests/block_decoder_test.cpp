/*
 * Holds the block decoder and the reference decoder to the same answers. Short token lists are
 * packed into blocks by make_block, run through both decoders with decode_with, and compared with
 * bytes written out by hand, so a mistake the two share still shows. The last test has no
 * hand-written bytes: it takes the reference decoder's output for offsets 0 to 15 and asks the
 * same of offsets 4080 to 4095.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include <honmon/block.hpp>
#include <honmon/pack.hpp>
#include "reference/reference_decoder.hpp"
#include "support/decoding.hpp"

namespace honmon {
namespace {

using testing::decode_with;

std::vector<std::uint8_t> repeat(std::size_t count, std::uint8_t byte) {
  return std::vector<std::uint8_t>(count, byte);
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Tokens that produce `count` bytes of 'a' ahead of a block's last tokens:
// copies from fill byte 'a' with literal 'a'.
std::vector<token> lead_in(std::size_t count) {
  // A token is offset, length, literal and yields length + 1 bytes, so a full one gives 16. For
  // 2033 that is 127 full tokens, 2032 bytes, and one {0, 0, 'a'}. Another token should follow
  // these, since a block's last literal can be dropped.
  std::vector<token> tokens;
  for (; count >= 16; count -= 16) tokens.push_back({0, 15, 'a'});
  if (count > 0) tokens.push_back({0, static_cast<unsigned>(count - 1), 'a'});
  return tokens;
}

std::vector<token> then(std::vector<token> tokens, std::initializer_list<token> more) {
  tokens.insert(tokens.end(), more);
  return tokens;
}

struct worked_case {
  const char* what;
  std::uint8_t fill;
  std::vector<token> tokens;
  std::vector<std::uint8_t> expected;
};

// Shown by what it is, not as the bytes of the struct.
void PrintTo(const worked_case& c, std::ostream* out) { *out << c.what; }

// "offset 0 reads fill bytes" is named Offset0ReadsFillBytes.
std::string case_name(const ::testing::TestParamInfo<worked_case>& info) {
  // GoogleTest takes letters, digits and underscores in these names and needs them unique, so two
  // descriptions must differ in more than spaces and punctuation.
  std::string name;
  bool word_start = true;
  for (const char* c = info.param.what; *c != '\0'; ++c) {
    const bool alnum = std::isalnum(static_cast<unsigned char>(*c)) != 0;
    if (alnum) name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    word_start = !alnum;
  }
  return name;
}

class WorkedExamples : public ::testing::TestWithParam<worked_case> {};

TEST_P(WorkedExamples, BothDecodersGiveTheExpectedBytes) {
  const auto& c = GetParam();
  const raw_block block = make_block(c.fill, c.tokens);
  EXPECT_EQ(decode_with(decode_block, block), c.expected) << c.what;
  EXPECT_EQ(decode_with(reference_decode_block, block), c.expected) << c.what;
}

// An offset reads 4080 - offset bytes back: 4079 is the byte just produced, 0 a whole window back,
// which is still fill in a short block. The last token's literal is dropped when the output before
// it ends at 0, 2048 or 4096 bytes: 2033 + 15 = 2048 loses it, 2033 + 14 = 2047 keeps it.
INSTANTIATE_TEST_SUITE_P(
    Block, WorkedExamples,
    ::testing::Values(
        worked_case{"literal then offset 4079 repeats it", 0x20, {{0, 0, 0x41}, {4079, 3, 0x42}},
                    {0x41, 0x41, 0x41, 0x41, 0x42}},
        worked_case{"offset 0 reads fill bytes", 0x41, {{0, 5, 0x7A}}, repeat(5, 0x41) + repeat(1, 0x7A)},
        worked_case{"overlapping copy repeats what it produced", 0, {{0, 0, 0x61}, {4079, 10, 0x62}},
                    repeat(11, 0x61) + repeat(1, 0x62)},
        worked_case{"no tokens, nothing produced", 0x55, {}, {}},
        worked_case{"a lone length-0 token produces nothing", 0x55, {{0, 0, 0x99}}, {}},
        worked_case{"2048 exactly drops the last literal", 'a', then(lead_in(2033), {{0, 15, 0x58}}),
                    repeat(2048, 'a')},
        worked_case{"2047 after the copy keeps the literal", 'a', then(lead_in(2033), {{0, 14, 0x59}}),
                    repeat(2047, 'a') + repeat(1, 0x59)},
        worked_case{"a token after the page boundary keeps both literals", 'a',
                    then(lead_in(2033), {{0, 15, 0x58}, {0, 0, 0x5A}}),
                    repeat(2048, 'a') + repeat(1, 0x58) + repeat(1, 0x5A)},
        worked_case{"4096 then a length-0 last token drops its literal", 'a',
                    then(lead_in(4096), {{0, 0, 0x5B}}), repeat(4096, 'a')},
        worked_case{"offset 4080 reads like offset 0", 0x30, {{4080, 3, 0x31}}, repeat(3, 0x30) + repeat(1, 0x31)},
        worked_case{"offset 4095 reads like offset 15", 0x30, {{0, 0, 0x31}, {4095, 1, 0x32}},
                    {0x31, 0x30, 0x32}}),
    case_name);

TEST(BlockDecoder, OffsetsPastTheWindowReadAsOffsetMinus4080) {
  // After more than a whole window, pos + offset for offsets 4080 to 4095
  // runs past twice the window; it must still land on a window cell.
  std::vector<token> lead;
  // 600 tokens of 16 bytes make 9600, more than two windows of 4080. The literals step by 7, so
  // neighbouring ones differ and a copy from the wrong cell can show.
  for (unsigned i = 0; i < 600; ++i) lead.push_back({0, 15, static_cast<std::uint8_t>(i * 7)});
  for (unsigned offset = 4080; offset <= 4095; ++offset) {
    const raw_block high = make_block(9, then(lead, {{offset, 15, 1}, {offset, 15, 2}}));
    const raw_block low = make_block(9, then(lead, {{offset - 4080, 15, 1}, {offset - 4080, 15, 2}}));
    const auto expected = decode_with(reference_decode_block, low);
    EXPECT_EQ(decode_with(decode_block, high), expected) << offset;
    EXPECT_EQ(decode_with(reference_decode_block, high), expected) << offset;
    EXPECT_EQ(decode_with(decode_block, low), expected) << offset;
  }
}

}  // namespace
}  // namespace honmon
