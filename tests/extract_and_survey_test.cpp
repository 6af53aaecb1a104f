// The two library calls behind honmon's extract and list, as tables of
// sets: extract_entry gives one entry's bytes between the sink's begin()
// and finish(), and nothing for a set it cannot take; survey_set gives each
// live entry's data file, past the ones that fail, and a size only for a
// set that converts.

#include <gtest/gtest.h>

#include <honmon/honmon.hpp>
#include <honmon/reader.hpp>

#include <filesystem>
#include <functional>

#include "support/converter_fixture.hpp"

namespace honmon::testing {
namespace {

using bytes = std::vector<std::uint8_t>;

// Keeps what it is given and counts the calls; refuses appends, or fails
// its finish(), when asked.
class counting_sink final : public output_sink {
 public:
  status begin() noexcept override {
    ++begun;
    return status::ok;
  }
  bool append(std::span<const byte_span> pieces) override {
    for (const byte_span piece : pieces) kept.insert(kept.end(), piece.begin(), piece.end());
    return takes_bytes;
  }
  status finish() noexcept override {
    ++finished;
    return finish_gives;
  }
  bool takes_bytes = true;
  status finish_gives = status::ok;
  int begun = 0;
  int finished = 0;
  bytes kept;
};

// Entries A, GONE (not live), B and C; the tests damage one file or another.
class ExtractAndSurvey : public ConverterTest {
 protected:
  void SetUp() override {
    write_data("A", text("alpha"));
    write_data("B", text("bravo bravo"));
    write_data("C", text("charlie"));
    write_index({live("A", 0x800, 0x805), not_live("GONE"), live("B", 0x805, 0x810), live("C", 0x810, 0x817)});
  }
  // The index cut inside its last record (entry 3, C).
  void cut_index() const { std::filesystem::resize_file(at("x.idx"), 128 + 3 * 48 + 20); }
  void cut_data_file_b() const { std::filesystem::resize_file(at("B"), std::filesystem::file_size(at("B")) - 2); }
};

struct sink_behaviour {
  bool takes_bytes = true;
  status finish_gives = status::ok;
};

TEST_F(ExtractAndSurvey, ExtractEntryGivesOneEntrysBytesBetweenBeginAndFinishOrNothing) {
  struct case_ {
    const char* what;
    std::function<void()> damage;
    std::size_t entry;
    sink_behaviour sink;
    status code;
    std::string subject;
    std::string kept;  // what the sink holds
    int begun, finished;
  };
  const std::string b_path = path_in_directory(dir.path().string(), "B");
  const auto nothing = [] {};
  const std::vector<case_> cases{
      {"the first entry", nothing, 0, {}, status::ok, "", "alpha", 1, 1},
      {"an entry after one not live", nothing, 2, {}, status::ok, "", "bravo bravo", 1, 1},
      {"an entry that is not live", nothing, 1, {}, status::invalid_argument, "", "", 0, 0},
      {"an entry past the last", nothing, 4, {}, status::invalid_argument, "", "", 0, 0},
      {"an index cut inside a record, for a whole one", [&] { cut_index(); }, 0, {}, status::index_cut_short,
       at("x.idx"), "", 0, 0},
      {"another entry's data file missing", [&] { std::filesystem::remove(at("B")); }, 3, {}, status::ok, "",
       "charlie", 1, 1},
      // The sink begins only once the data file has opened as a data file.
      {"its data file missing", [&] { std::filesystem::remove(at("B")); }, 2, {}, status::data_file_not_found, "B",
       "", 0, 0},
      {"its data file not a data file", [&] { write("B", text("not a data file")); }, 2, {}, status::not_data_file,
       "", "", 0, 0},
      {"its data file cut short", [&] { cut_data_file_b(); }, 2, {}, status::data_file_cut_short, b_path, "", 1, 0},
      {"a sink that refuses the bytes", nothing, 0, {false, status::ok}, status::write_failed, "", "alpha", 1, 0},
      {"a sink that cannot finish", nothing, 0, {true, status::write_failed}, status::write_failed, "", "alpha", 1,
       1},
  };
  for (const case_& c : cases) {
    SetUp();
    c.damage();
    counting_sink sink;
    sink.takes_bytes = c.sink.takes_bytes;
    sink.finish_gives = c.sink.finish_gives;
    const outcome result = extract_entry(at("x.idx"), c.entry, sink);
    EXPECT_EQ(status_name(result.code), std::string(status_name(c.code))) << c.what;
    EXPECT_EQ(result.subject, c.subject) << c.what;
    EXPECT_EQ(std::string(sink.kept.begin(), sink.kept.end()), c.kept) << c.what;
    EXPECT_EQ(sink.begun, c.begun) << c.what;
    EXPECT_EQ(sink.finished, c.finished) << c.what;
  }
}

TEST_F(ExtractAndSurvey, SurveySetGoesOnPastAFailedDataFileAndGivesASizeOnlyForAWholeSet) {
  // Each live entry's file: its outcome, its decoded size and where it lies
  // in the output ("-" when not placed).
  struct file_case {
    status code;
    std::uint64_t decoded_size;
    std::string range;
  };
  struct case_ {
    const char* what;
    std::function<void()> damage;
    status code;
    std::size_t entries;
    std::vector<file_case> files;
    std::uint64_t size;
  };
  const auto nothing = [] {};
  const std::vector<case_> cases{
      {"a whole set", nothing, status::ok, 4,
       {{status::ok, 5, "2048-2053"}, {status::ok, 11, "2053-2064"}, {status::ok, 7, "2064-2071"}}, 2071},
      {"a missing data file", [&] { std::filesystem::remove(at("B")); }, status::data_file_not_found, 4,
       {{status::ok, 5, "2048-2053"}, {status::data_file_not_found, 0, "-"}, {status::ok, 7, "-"}}, 0},
      {"a data file cut short", [&] { cut_data_file_b(); }, status::data_file_cut_short, 4,
       {{status::ok, 5, "2048-2053"}, {status::data_file_cut_short, 0, "-"}, {status::ok, 7, "-"}}, 0},
      {"an index cut inside a record", [&] { cut_index(); }, status::index_cut_short, 3, {}, 0},
      {"no index file", [&] { write("x.idx", text("SSEDDATA")); }, status::not_index_file, 0, {}, 0},
  };
  for (const case_& c : cases) {
    SetUp();
    c.damage();
    const set_survey survey = survey_set(at("x.idx"));
    EXPECT_EQ(status_name(survey.result.code), std::string(status_name(c.code))) << c.what;
    EXPECT_EQ(survey.entries.size(), c.entries) << c.what;
    EXPECT_EQ(survey.size, c.size) << c.what;
    ASSERT_EQ(survey.files.size(), c.files.size()) << c.what;
    for (std::size_t k = 0; k < c.files.size(); ++k) {
      const data_file_survey& file = survey.files[k];
      EXPECT_EQ(file.entry, k == 0 ? 0u : k + 1) << c.what << ", file " << k;
      EXPECT_EQ(status_name(file.result.code), std::string(status_name(c.files[k].code))) << c.what << ", file " << k;
      EXPECT_EQ(file.decoded_size, c.files[k].decoded_size) << c.what << ", file " << k;
      const std::string range =
          file.placed ? std::to_string(file.range.begin) + "-" + std::to_string(file.range.end) : "-";
      EXPECT_EQ(range, c.files[k].range) << c.what << ", file " << k;
    }
  }
}

}  // namespace
}  // namespace honmon::testing
