// decode_progress, the counters a program's progress line is drawn from:
// the data files' sizes, each file once, the bytes read from them, and the
// decoded bytes written, for a conversion and for an extraction.

#include <gtest/gtest.h>

#include <filesystem>

#include <honmon/honmon.hpp>

#include "content/dictionary_text.hpp"
#include "support/converter_fixture.hpp"

namespace honmon::testing {
namespace {

class DecodeProgress : public ConverterTest {
 protected:
  void SetUp() override {
    write("A", encode_data_file(dictionary_text(1, 200000), 8192));
    write("B", encode_data_file(dictionary_text(2, 50000), 8192));
    // A is named twice: one file, counted once.
    write_index({live("A"), live("B"), live("A")});
  }
  std::uint64_t size_of(const std::string& name) const { return std::filesystem::file_size(at(name)); }
};

TEST_F(DecodeProgress, AConversionCountsEachDataFileOnceAndEveryByteItReadsAndWrites) {
  decode_progress counters;
  decode_options options;
  options.progress = &counters;
  memory_sink sink;
  ASSERT_TRUE(convert_set(at("x.idx"), sink, options).ok());
  EXPECT_EQ(counters.data_bytes, size_of("A") + size_of("B"));
  EXPECT_GE(counters.data_read, size_of("A") * 2 + size_of("B"));
  EXPECT_EQ(counters.written, sink.bytes().size() - directory_page_size(3));
}

TEST_F(DecodeProgress, AnExtractionCountsItsEntrysFileAlone) {
  std::unique_ptr<set_extraction> extraction;
  ASSERT_TRUE(set_extraction::open(at("x.idx"), extraction).ok());
  decode_progress counters;
  decode_options options;
  options.progress = &counters;
  memory_sink sink;
  ASSERT_TRUE(extraction->extract(1, sink, options).ok());
  EXPECT_EQ(counters.data_bytes, size_of("B"));
  EXPECT_GE(counters.data_read, size_of("B"));
  EXPECT_LT(counters.data_read, size_of("A"));
  EXPECT_EQ(counters.written, 50000u);
  // Without counters, the next extraction counts nowhere.
  memory_sink again;
  ASSERT_TRUE(extraction->extract(0, again).ok());
  EXPECT_EQ(counters.data_bytes, size_of("B"));
  EXPECT_LT(counters.data_read, size_of("A"));
}

}  // namespace
}  // namespace honmon::testing
