// check --decode's reading of a whole set: it decodes every block, so that
// a data file that no longer holds what the opening learnt fails it.

#include <gtest/gtest.h>

#include <honmon/reader.hpp>

#include "decode_all.hpp"
#include "support/converter_fixture.hpp"

namespace honmon::testing {
namespace {

class DecodeAll : public ConverterTest {};

TEST_F(DecodeAll, ADataFileRewrittenInPlaceAfterTheOpeningFailsTheDecoding) {
  write_data("A", text("alpha alpha alpha"));
  write_data("B", text("bravo bravo bravo"));
  write_index({live("A", 0x800, 0x811), live("B", 0x811, 0x822)});
  struct case_ {
    const char* what;
    std::vector<std::uint8_t> rewritten_b;  // empty: left as it is
    status code;
    std::string subject;
  };
  const std::vector<case_> cases{
      {"the set as it opened", {}, status::ok, ""},
      // The same size decoded, in other tokens: the block's token count
      // no longer matches the one the opening read.
      {"B rewritten", encode_data_file(text("bRaVo-BrAvO-bRaVo"), 4096), status::data_file_cut_short,
       path_in_directory(dir.path().string(), "B")},
  };
  for (const case_& c : cases) {
    std::unique_ptr<set_reader> reader;
    ASSERT_TRUE(set_reader::open(at("x.idx"), reader).ok()) << c.what;
    if (!c.rewritten_b.empty()) write("B", c.rewritten_b);
    const outcome decoded = tool::decode_all(*reader);
    EXPECT_EQ(status_name(decoded.code), std::string(status_name(c.code))) << c.what;
    EXPECT_EQ(decoded.subject, c.subject) << c.what;
  }
}

}  // namespace
}  // namespace honmon::testing
