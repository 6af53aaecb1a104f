// The whole conversion through the library, with several workers going on
// from file to file: every file is named exactly when the bytes of the files
// before it are out, and a failure leaves exactly those bytes.

#include <gtest/gtest.h>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

#include "content/dictionary_text.hpp"
#include "location/paths.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

// Records, for each opening, how many bytes the sink held at that moment.
class recording_observer final : public set_observer {
 public:
  explicit recording_observer(const memory_sink& sink) : sink_(sink) {}
  bool data_file_opened(const std::string& path) noexcept override {
    openings.push_back({std::string(split_path(path).name), sink_.bytes().size()});
    return true;
  }
  std::vector<std::pair<std::string, std::size_t>> openings;

 private:
  const memory_sink& sink_;
};

class ConvertSet : public ::testing::Test {
 protected:
  // Files of several batches each (small blocks), and one empty file.
  void write_set(const std::vector<std::string>& names) {
    std::vector<index_record> records;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bytes content = names[i] == "EMPTY" ? bytes{} : dictionary_text(40 + i, 1'500'000 + 70'000 * i);
      contents.push_back(content);
      testing::write_file(dir / names[i], encode_data_file(content, 2048));
      index_record record;
      record.start = 1;
      record.name = names[i];
      records.push_back(record);
    }
    testing::write_file(dir / "x.idx", assemble_index(records));
  }

  testing::temp_dir dir;
  std::vector<bytes> contents;
};

TEST_F(ConvertSet, NamesEachFileOnlyOnceTheFilesBeforeItAreOut) {
  write_set({"A", "B", "EMPTY", "C", "D"});
  for (const unsigned workers : {1u, 2u, 4u, 8u}) {
    memory_sink sink;
    recording_observer observer(sink);
    const outcome result = convert_set(dir / "x.idx", sink, {workers}, &observer);
    ASSERT_TRUE(result.ok()) << status_name(result.code) << " with " << workers;
    std::size_t expected_at = directory_page_size(contents.size());
    bytes expected(sink.bytes().begin(), sink.bytes().begin() + static_cast<long>(expected_at));
    ASSERT_EQ(observer.openings.size(), contents.size());
    const char* names[] = {"A", "B", "EMPTY", "C", "D"};
    for (std::size_t i = 0; i < contents.size(); ++i) {
      EXPECT_EQ(observer.openings[i], std::make_pair(std::string(names[i]), expected_at)) << workers;
      expected_at += contents[i].size();
      expected.insert(expected.end(), contents[i].begin(), contents[i].end());
    }
    EXPECT_TRUE(sink.bytes() == expected) << workers;
  }
}

TEST_F(ConvertSet, AFailureInALaterFileLeavesExactlyTheFilesBeforeIt) {
  write_set({"A", "B", "C"});
  // C is cut inside its blocks.
  auto c = testing::read_file(dir / "C");
  c.resize(c.size() / 2);
  testing::write_file(dir / "C", c);
  for (const unsigned workers : {1u, 4u}) {
    memory_sink sink;
    recording_observer observer(sink);
    const outcome result = convert_set(dir / "x.idx", sink, {workers}, &observer);
    EXPECT_EQ(result.code, status::data_file_cut_short) << workers;
    EXPECT_EQ(result.subject, path_in_directory(dir.path().string(), "C"));  // the path that opened
    ASSERT_EQ(observer.openings.size(), 3u);
    const std::size_t before_c = directory_page_size(3) + contents[0].size() + contents[1].size();
    EXPECT_EQ(observer.openings[2].second, before_c);
    // The whole blocks of C before the cut, and nothing of any later file.
    ASSERT_GE(sink.bytes().size(), before_c);
    EXPECT_LT(sink.bytes().size(), before_c + contents[2].size());
    EXPECT_TRUE(std::equal(sink.bytes().begin() + static_cast<long>(before_c), sink.bytes().end(),
                           contents[2].begin()));
  }
}

}  // namespace
}  // namespace honmon

namespace honmon {
namespace {

// Records the listing's events and the sink's first call in one sequence.
class listing_events final : public set_observer, public output_sink {
 public:
  explicit listing_events(bool stop_at_second = false) : stop_at_second_(stop_at_second) {}
  bool entry_listed(unsigned number, const index_entry&) noexcept override {
    events.push_back("entry " + std::to_string(number));
    return !(stop_at_second_ && number == 1);
  }
  bool listing_ended() noexcept override {
    events.emplace_back("listing ended");
    return true;
  }
  status begin() noexcept override {
    events.emplace_back("begin");
    return status::ok;
  }
  bool append(std::span<const byte_span>) override { return true; }
  std::vector<std::string> events;

 private:
  bool stop_at_second_;
};

TEST_F(ConvertSet, TheListingEndsOnceAfterItsLastEntryAndBeforeTheOutputIsBegun) {
  write_set({"A", "EMPTY", "C"});
  listing_events whole;
  ASSERT_TRUE(convert_set(dir / "x.idx", whole, {1}, &whole).ok());
  EXPECT_EQ(whole.events, (std::vector<std::string>{"entry 0", "entry 1", "entry 2", "listing ended", "begin"}));
  // A listing that stops early has no end, and the output is not begun.
  listing_events stopped(true);
  EXPECT_EQ(convert_set(dir / "x.idx", stopped, {1}, &stopped).code, status::stopped);
  EXPECT_EQ(stopped.events, (std::vector<std::string>{"entry 0", "entry 1"}));
}

}  // namespace
}  // namespace honmon
