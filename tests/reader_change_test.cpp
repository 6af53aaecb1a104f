// A data file that changes while a set is open: the reads that read it
// fail, naming it, even when its size, block table, token counts, sizes and
// modification time are as they were; no read gives bytes of another set.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>
#include <honmon/reader.hpp>

#include "content/dictionary_text.hpp"
#include "format/data_header.hpp"
#include "platform/platform.hpp"
#include "support/decoding.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;


std::optional<platform::file_state> state_of(const std::string& path) {
  const platform::opened file = platform::open_for_reading(path);
  return file.handle ? file.handle.state() : std::nullopt;
}

bool later(const platform::file_time& a, const platform::file_time& b) {
  return a.seconds > b.seconds || (a.seconds == b.seconds && a.nanoseconds > b.nanoseconds);
}

// Waits until the file system's clock has moved past the change time of
// `path`, writing a probe beside it: a rewrite from then on changes the
// file's change time, however coarse that clock is.
bool wait_for_the_change_clock(const testing::temp_dir& dir, const std::string& path) {
  const auto before = state_of(path);
  if (!before) return false;
  for (int tries = 0; tries < 5000; ++tries) {
    testing::write_file(dir / "probe", {1});
    const auto probe = state_of(dir / "probe");
    if (probe && later(probe->changed, before->changed)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ReaderChanges, ADataFileRewrittenInPlaceWithItsSizeAndTimeKeptFailsEveryReadOfIt) {
  testing::temp_dir dir;
  const bytes first = encode_data_file(dictionary_text(21, 120'000), 4096);
  const bytes second = encode_data_file(dictionary_text(22, 120'000), 4096);
  std::vector<index_record> records(2);
  records[0] = {0, 1, 2, {}, "D0"};
  records[1] = {0, 3, 4, {}, "D1"};
  testing::write_file(dir / "D0", first);
  testing::write_file(dir / "D1", second);
  testing::write_file(dir / "x.idx", assemble_index(records));
  memory_sink converted;
  ASSERT_TRUE(convert_set(dir / "x.idx", converted).ok());
  const bytes& expected = converted.bytes();

  std::unique_ptr<set_reader> reader;
  ASSERT_TRUE(set_reader::open(dir / "x.idx", reader, {0, 1}).ok());  // no cache: every read reads
  const entry_range changed = reader->live_ranges()[1];
  ASSERT_TRUE(wait_for_the_change_clock(dir, dir / "D1")) << "the file system's clock did not move";
  const auto modified = std::filesystem::last_write_time(dir.path() / "D1");
  testing::write_file(dir / "D1", testing::with_other_literals(second));
  std::filesystem::last_write_time(dir.path() / "D1", modified);

  bytes buffer(3000);
  for (const std::uint64_t at : {changed.begin, changed.begin + 50'000, changed.end - 100}) {
    std::size_t got = 0;
    const outcome read = reader->read_at(at, buffer, got);
    EXPECT_EQ(read.code, status::data_file_cut_short) << "at " << at << ": " << got << " bytes";
    EXPECT_EQ(read.subject, reader->data_file_paths()[1]);
    EXPECT_EQ(got, 0u);
  }
  // The other file is as it was, and so are its reads.
  std::size_t got = 0;
  bytes before(static_cast<std::size_t>(changed.begin));
  ASSERT_TRUE(reader->read_at(0, before, got).ok());
  EXPECT_EQ(got, before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), expected.begin()));
  // Put back as it was (its bytes and times), it is still not read: its
  // change time tells.
  testing::write_file(dir / "D1", second);
  std::filesystem::last_write_time(dir.path() / "D1", modified);
  EXPECT_EQ(reader->read_at(changed.begin, buffer, got).code, status::data_file_cut_short);
}

}  // namespace
}  // namespace honmon
