/*
 * Checks how the index header and its records are decoded from raw bytes. Header cases start from
 * an empty assembled index with its count byte patched, and record cases from one hand-laid
 * record, so each test changes just the bytes it is about.
 */
#include <gtest/gtest.h>

#include "format/index_file.hpp"
#include <honmon/pack.hpp>

namespace honmon {
namespace {

std::vector<std::uint8_t> header_with_count(std::uint8_t count) {
  auto file = assemble_index({});
  file[77] = count;
  return file;
}

TEST(IndexHeader, EntryCountIsByte77Alone) {
  auto header = header_with_count(200);
  header[76] = 0xFF;  // the byte before the count is not part of it
  header[78] = 0xFF;
  EXPECT_EQ(read_index_header(header), 200u);
  // A count of zero is a successful result, distinct from the empty one a rejected header gives.
  EXPECT_EQ(read_index_header(header_with_count(0)), 0u);
}

TEST(IndexHeader, RejectsWrongMagicAndShortHeaders) {
  auto seven_of_eight = header_with_count(1);
  seven_of_eight[7] = 'o';
  EXPECT_FALSE(read_index_header(seven_of_eight));
  auto first_wrong = header_with_count(1);
  first_wrong[0] = 's';
  EXPECT_FALSE(read_index_header(first_wrong));

  const auto whole = header_with_count(1);
  // Byte 77 lies within these 127 bytes, yet a header cut short by one byte is refused.
  EXPECT_FALSE(read_index_header(std::span(whole.data(), 127)));
  EXPECT_FALSE(read_index_header(std::span(whole.data(), 8)));
  EXPECT_FALSE(read_index_header({}));
}

std::array<std::uint8_t, index_record_size> record_bytes() {
  std::array<std::uint8_t, index_record_size> r;
  r.fill(0xEE);  // ignored bytes may hold anything
  // Copied to offset 3: kind at 3, start at 4 to 7, end at 8 to 11, attributes at 12 to 15. Byte
  // 16 keeps its filler.
  const std::uint8_t fields[] = {0x71, 0, 0, 0, 5, 0, 0, 0, 9, 0xC1, 0xC2, 0xC3, 0xC4};
  std::copy(std::begin(fields), std::end(fields), r.begin() + 3);
  const std::uint8_t name[] = {'D', 'A', 'T', 'A', '1', 0};
  std::copy(std::begin(name), std::end(name), r.begin() + 17);
  return r;
}

TEST(IndexEntry, ReadsTheWorkedRecord) {
  const auto entry = read_index_entry(record_bytes());
  EXPECT_EQ(entry.kind, 0x71);
  EXPECT_EQ(entry.start, 5u);
  EXPECT_EQ(entry.end, 9u);
  EXPECT_EQ(entry.length, 4u);
  EXPECT_EQ(entry.attributes, (std::array<std::uint8_t, 4>{0xC1, 0xC2, 0xC3, 0xC4}));
  EXPECT_EQ(entry.name, "DATA1");
  EXPECT_TRUE(entry.is_live());
}

TEST(IndexEntry, FieldsAreBigEndianAndLengthWraps) {
  auto r = record_bytes();
  const std::uint8_t start_end[] = {0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00, 0x08};
  std::copy(std::begin(start_end), std::end(start_end), r.begin() + 4);
  const auto entry = read_index_entry(r);
  EXPECT_EQ(entry.start, 0x12345678u);
  // The subtraction is unsigned, so an end below the start wraps modulo 2^32, here to 0xEDCBA990.
  EXPECT_EQ(entry.length, 0x00000008u - 0x12345678u);

  // A zero start alone makes the entry not live; kind, end and name are still set.
  std::fill(r.begin() + 4, r.begin() + 8, 0);
  EXPECT_FALSE(read_index_entry(r).is_live());
}

TEST(IndexEntry, NameStopsAtFirstNulOrFillsTheField) {
  auto r = record_bytes();
  // With no NUL up to the record's end, the name must stop at its 31 bytes.
  std::fill(r.begin() + 17, r.end(), 'n');
  EXPECT_EQ(read_index_entry(r).name, std::string(31, 'n'));
  r[17] = 0;
  EXPECT_EQ(read_index_entry(r).name, "");
  r[17] = 'a';
  r[18] = 0;
  EXPECT_EQ(read_index_entry(r).name, "a");
}

}  // namespace
}  // namespace honmon
