// The library's side of the output: the checks judge the opened file, the
// case search runs once per name for the whole run, and a file sink can be
// used again after a failed conversion.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

#include "convert/output_guard.hpp"
#include "location/open_any_case.hpp"
#include "platform/platform.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

bytes text(const std::string& s) { return {s.begin(), s.end()}; }

index_entry live_entry(const std::string& name) {
  index_entry entry;
  entry.start = 1;
  entry.name = name;
  return entry;
}

// A directory that can be entered but not listed, holding none of the names
// asked for: every variant is tried, and counted.
class unlistable_empty_directory final : public case_search_system {
 public:
  platform::opened open(const std::string&) override {
    ++attempts;
    return {platform::file(), platform::failure_cause::absent};
  }
  platform::listing list(const std::string&) override { return {{}, platform::failure_cause::refused}; }
  long attempts = 0;
};

TEST(OutputGuard, SeeksEachEntryOnceAndForANewOutputOnlyUpToTheFirstMissing) {
  // 40 missing names of 10 letters: 1024 attempts each. The run ends at the
  // first, so for an output this run made the guard looks no further; an
  // output that was there already may be a later data file under another
  // name, so each name is sought, once. The data stage's lookups are then
  // answered from memory.
  std::vector<index_entry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back(live_entry(std::string(10, 'q') + std::to_string(i)));
  for (const bool created : {true, false}) {
    testing::temp_dir dir;
    testing::write_file(dir / "out", {});
    const platform::opened out = platform::open_for_writing(dir / "out");
    ASSERT_TRUE(out.handle);
    unlistable_empty_directory fake;
    data_directory directory("d", fake);
    const std::string out_path = dir / "out";
    const opened_output output{out.handle, out_path, created, false};
    const int attempts = created ? 1024 : 40 * 1024;
    EXPECT_EQ(check_output_spares_inputs(output, {}, entries, directory).code, status::ok) << created;
    EXPECT_EQ(fake.attempts, attempts) << created;
    const auto sought = created ? std::span(entries).first(1) : std::span(entries);
    for (const index_entry& entry : sought) EXPECT_FALSE(directory.open_any_case(entry.name));
    EXPECT_EQ(fake.attempts, attempts) << created;
  }
}

TEST(OutputGuard, JudgesTheOpenedFileWhateverItsPathNamesNow) {
  // The output was opened through a link to the data file, and the link
  // was then swapped for a harmless file: the opened file is what would be
  // written, and it is refused.
  testing::temp_dir dir;
  testing::write_file(dir / "DATA", encode_data_file(text("kept"), 4096));
  std::filesystem::create_hard_link(dir / "DATA", dir / "out");
  const platform::opened out = platform::open_for_writing(dir / "out");
  ASSERT_TRUE(out.handle);
  // (Windows keeps the name of an open file until it is closed.)
  if (!testing::on_windows) {
    std::filesystem::remove(dir / "out");
    testing::write_file(dir / "out", {});
  }
  data_directory directory(dir.path().string());
  const std::string out_path = dir / "out";
  const opened_output output{out.handle, out_path, false, false};
  EXPECT_EQ(check_output_spares_inputs(output, {}, {live_entry("data")}, directory).code, status::would_overwrite_input);
  EXPECT_EQ(testing::read_file(dir / "DATA"), encode_data_file(text("kept"), 4096));
}

// A directory where the first name cannot be opened for want of descriptors,
// and every other name opens `file`.
class out_of_descriptors_first final : public case_search_system {
 public:
  explicit out_of_descriptors_first(std::string file) : file_(std::move(file)) {}
  platform::opened open(const std::string& path) override {
    if (path == path_in_directory("d", "A")) return {platform::file(), platform::failure_cause::no_resources};
    return platform::open_for_reading(file_);
  }
  platform::listing list(const std::string&) override { return {}; }

 private:
  std::string file_;
};

TEST(OutputGuard, AnEntryThatCannotBeCheckedForWantOfDescriptorsFailsTheRunBeforeTheOutputIsEmptied) {
  // Entry B's data file is the output: the guard must not let the output be
  // emptied because it could not look past A.
  testing::temp_dir dir;
  testing::write_file(dir / "out", text("B's data"));
  const platform::opened out = platform::open_for_writing(dir / "out");
  ASSERT_TRUE(out.handle);
  out_of_descriptors_first fake(dir / "out");
  data_directory directory("d", fake);
  const std::string out_path = dir / "out";
  const opened_output output{out.handle, out_path, false, false};
  const outcome checked = check_output_spares_inputs(output, {}, {live_entry("A"), live_entry("B")}, directory);
  EXPECT_EQ(checked.code, status::data_file_not_found);
  EXPECT_EQ(checked.subject, "A");
}

TEST(FileSink, StartsTheFileAfreshForEachConversion) {
  testing::temp_dir dir;
  const bytes a = text("the first file's bytes"), b = text("the second file's bytes");
  auto live_record = [](std::string name) {
    index_record record;
    record.start = 1;
    record.name = std::move(name);
    return record;
  };
  testing::write_file(dir / "x.idx", assemble_index({live_record("A"), live_record("B")}));
  testing::write_file(dir / "A", encode_data_file(a, 4096));
  file_sink sink(dir / "out");
  // B is missing: the first conversion fails after the page and A.
  EXPECT_EQ(convert_set(dir / "x.idx", sink).code, status::data_file_not_found);
  ASSERT_EQ(testing::read_file(dir / "out").size(), directory_page_size(2) + a.size());
  testing::write_file(dir / "B", encode_data_file(b, 4096));
  ASSERT_TRUE(convert_set(dir / "x.idx", sink).ok());
  memory_sink expected;
  ASSERT_TRUE(convert_set(dir / "x.idx", expected).ok());
  EXPECT_EQ(testing::read_file(dir / "out"), expected.bytes());
  // And so does open(), for a data file decoded on its own.
  ASSERT_EQ(sink.open(), status::ok);
  ASSERT_EQ(decode_data_file(memory_source(encode_data_file(a, 4096)), sink), status::ok);
  ASSERT_EQ(sink.finish(), status::ok);
  EXPECT_EQ(testing::read_file(dir / "out"), a);
}

}  // namespace
}  // namespace honmon
