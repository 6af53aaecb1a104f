// The library's side of the output: the checks judge the opened file, the
// case search runs once per name for the whole run, and a file sink can be
// used again after a failed conversion.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

#include "convert/live_data_files.hpp"
#include "convert/index_reader.hpp"
#include "convert/output_guard.hpp"
#include "io/file_sink_access.hpp"
#include "location/open_any_case.hpp"
#include "platform/platform.hpp"
#include "support/exchangeable_sets.hpp"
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

// An output opened, or created, in `folder` as a file sink opens it.
struct test_output {
  test_output(const std::string& folder_path, const std::string& file_name)
      : folder(platform::open_folder(path_in_directory(folder_path, "")).handle),
        name(file_name), opened(platform::open_for_writing(folder, file_name)) {}
  opened_output as_output(bool created, bool refuses_standard_output = false) const {
    return {opened.handle, folder, name, created, refuses_standard_output};
  }
  platform::folder folder;
  std::string name;
  platform::opened opened;
};

// A directory that can be entered but not listed, holding none of the names
// asked for: every variant is tried, and counted.
class unlistable_empty_directory final : public case_search_system {
 public:
  platform::opened open(const std::string&) override {
    ++attempts;
    return {platform::file(), platform::failure_cause::absent};
  }
  platform::listing list() override { return {{}, platform::failure_cause::refused}; }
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
    const test_output out(dir.path().string(), "out");
    ASSERT_TRUE(out.opened.handle);
    unlistable_empty_directory fake;
    data_file_source sources("d", fake);
    data_directory& directory = sources.directory();
    live_data_files files(entries, sources);
    const int attempts = created ? 1024 : 40 * 1024;
    EXPECT_EQ(check_output_spares_inputs(out.as_output(created), {}, files, directory).code, status::ok) << created;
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
  const test_output out(dir.path().string(), "out");
  ASSERT_TRUE(out.opened.handle);
  // (Windows keeps the name of an open file until it is closed.)
  if (!testing::on_windows) {
    std::filesystem::remove(dir / "out");
    testing::write_file(dir / "out", {});
  }
  data_file_source sources(path_in_directory(dir.path().string(), "x.idx"));
  const data_directory& directory = sources.directory();
  const std::vector<index_entry> entries{live_entry("data")};
  live_data_files files(entries, sources);
  EXPECT_EQ(check_output_spares_inputs(out.as_output(false), {}, files, directory).code,
            status::would_overwrite_input);
  EXPECT_EQ(testing::read_file(dir / "DATA"), encode_data_file(text("kept"), 4096));
}

// A directory where the first name cannot be opened for want of descriptors,
// and every other name opens `file`.
class out_of_descriptors_first final : public case_search_system {
 public:
  explicit out_of_descriptors_first(std::string file) : file_(std::move(file)) {}
  platform::opened open(const std::string& name) override {
    if (name == "A") return {platform::file(), platform::failure_cause::no_resources};
    return platform::open_for_reading(file_);
  }
  platform::listing list() override { return {}; }

 private:
  std::string file_;
};

TEST(OutputGuard, AnEntryThatCannotBeCheckedForWantOfDescriptorsFailsTheRunBeforeTheOutputIsEmptied) {
  // Entry B's data file is the output: the guard must not let the output be
  // emptied because it could not look past A.
  testing::temp_dir dir;
  testing::write_file(dir / "out", text("B's data"));
  const test_output out(dir.path().string(), "out");
  ASSERT_TRUE(out.opened.handle);
  out_of_descriptors_first fake(dir / "out");
  data_file_source sources("d", fake);
  const data_directory& directory = sources.directory();
  const std::vector<index_entry> entries{live_entry("A"), live_entry("B")};
  live_data_files files(entries, sources);
  const outcome checked = check_output_spares_inputs(out.as_output(false), {}, files, directory);
  EXPECT_EQ(checked.code, status::data_file_not_found);
  EXPECT_EQ(checked.subject, "A");
}

TEST(OutputGuard, TheSetsFolderIsResolvedOnceForTheIndexTheDataFilesAndTheOutput) {
  if (testing::on_windows) GTEST_SKIP() << "POSIX only: folders exchanged in one step";
  // `set` leads to setA, `other` to setB; the names are exchanged between
  // each step of a run, as another user could. Every step must still meet
  // setA, the folder `set` led to when the run began, however the output's
  // path spells the set's folder.
  for (const std::string spelling : {"set/", "./set/", "set//", "set/./"}) {
    SCOPED_TRACE(spelling);
    testing::temp_dir dir;
    const auto data_of = [](char letter) { return std::string("data of set") + letter; };
    if (!testing::make_exchangeable_sets(dir, data_of)) GTEST_SKIP() << "needs renameat2 with RENAME_EXCHANGE";
    const auto exchange = [&] { ASSERT_TRUE(testing::exchange_names(dir / "set", dir / "other")); };

    const std::string set = dir / "set";
    data_file_source sources(path_in_directory(set, "x.idx"));
    const data_directory& directory = sources.directory();
    exchange();
    index_contents index;
    ASSERT_TRUE(read_index(sources.index_path(), directory, index).ok());
    ASSERT_EQ(index.entries.size(), 1u);
    EXPECT_EQ(index.entries[0].kind, 'A');
    live_data_files files(index.entries, sources);
    file_sink sink(dir.path().string() + "/" + spelling + "BINDING.DAT");
    const open_folder_of_set beside{directory.path(), directory.folder()};
    ASSERT_EQ(file_sink_access::open_unemptied(sink, &beside), status::ok);
    EXPECT_TRUE(std::filesystem::exists(dir / "setA/BINDING.DAT"));
    exchange();
    exchange();
    // The created file is found in setA in place of binding.dat, and removed
    // there, not through the name `set` that now leads to setB.
    const opened_output output{file_sink_access::file(sink), file_sink_access::folder(sink),
                               file_sink_access::name(sink), file_sink_access::created(sink), false};
    EXPECT_EQ(check_output_spares_inputs(output, index.identity, files, directory).code,
              status::would_overwrite_input);
    EXPECT_FALSE(std::filesystem::exists(dir / "setA/BINDING.DAT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "setB/BINDING.DAT"));
    if (spelling != "set/") continue;

    // Into another folder, the data stage reads setA's data file too.
    live_data_files again(index.entries, sources);
    const test_output elsewhere(dir.path().string(), "out");
    ASSERT_EQ(check_output_spares_inputs(elsewhere.as_output(true), index.identity, again, directory).code,
              status::ok);
    exchange();
    const data_file_opener::opened data = again.open(0);
    ASSERT_TRUE(data.source);
    memory_sink decoded;
    ASSERT_EQ(decode_data_file(*data.source, decoded), status::ok);
    EXPECT_EQ(decoded.bytes(), text("data of setA"));
  }
}

TEST(SetExtraction, TakesEveryEntryOutOfTheSetAsItOpened) {
  if (testing::on_windows) GTEST_SKIP() << "POSIX only: folders exchanged in one step";
  // One open for the whole run: after it, `set` leads to setB, and every
  // extraction still reads setA's index and data file, through the folder
  // opened once.
  testing::temp_dir dir;
  const auto data_of = [](char letter) { return std::string("data of set") + letter; };
  if (!testing::make_exchangeable_sets(dir, data_of)) GTEST_SKIP() << "needs renameat2 with RENAME_EXCHANGE";
  std::unique_ptr<set_extraction> extraction;
  ASSERT_TRUE(set_extraction::open(dir / "set/x.idx", extraction).ok());
  ASSERT_TRUE(testing::exchange_names(dir / "set", dir / "other"));
  ASSERT_EQ(extraction->entries().size(), 1u);
  EXPECT_EQ(extraction->entries()[0].kind, 'A');
  for (int round = 0; round < 2; ++round) {
    memory_sink taken;
    ASSERT_TRUE(extraction->extract(0, taken).ok()) << round;
    EXPECT_EQ(taken.bytes(), text("data of setA")) << round;
  }
}

TEST(OutputGuard, TheDataStageDecodesTheFilesTheGuardJudged) {
  // After the guard judged the data files, they are replaced on disk: the
  // data stage must take the very files the guard opened, not open names
  // again (one of which could now be the output).
  testing::temp_dir dir;
  const std::vector<index_entry> entries{live_entry("A"), live_entry("B"), live_entry("A")};
  testing::write_file(dir / "a", encode_data_file(text("judged a"), 4096));
  testing::write_file(dir / "B", encode_data_file(text("judged b"), 4096));
  data_file_source sources(path_in_directory(dir.path().string(), "x.idx"));
  const data_directory& directory = sources.directory();
  live_data_files files(entries, sources);
  const test_output out(dir.path().string(), "out");
  ASSERT_EQ(check_output_spares_inputs(out.as_output(true), {}, files, directory).code, status::ok);
  // (Windows refuses to replace a file that is open.)
  for (const char* name : {"a", "B"}) {
    if (testing::on_windows) break;
    testing::write_file(dir / "new", encode_data_file(text("swapped in"), 4096));
    std::filesystem::rename(dir / "new", dir / name);
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const data_file_opener::opened data = files.open(k);
    ASSERT_TRUE(data.source) << k;
    // A file whose name was taken from it has changed (its change time
    // moves with its link count, unless within the clock's tick): it then
    // reads nothing. It is never read as the file put in its place.
    std::uint8_t first = 0;
    if (data.source->read_at(0, &first, 1) == 0 && !testing::on_windows) continue;
    memory_sink decoded;
    ASSERT_EQ(decode_data_file(*data.source, decoded), status::ok) << k;
    EXPECT_EQ(decoded.bytes(), text(k == 1 ? "judged b" : "judged a")) << k;
  }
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
