// The reader's bounds: the threads it starts, whatever number is asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include <honmon/honmon.h>
#include <honmon/pack.hpp>
#include <honmon/reader.hpp>

#include "content/dictionary_text.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

// This process's threads, where the system lists them.
std::optional<std::size_t> thread_count() {
  const std::filesystem::path tasks = "/proc/self/task";
  std::error_code error;
  if (!std::filesystem::is_directory(tasks, error)) return std::nullopt;
  std::size_t count = 0;
  for (const auto& item : std::filesystem::directory_iterator(tasks, error)) {
    (void)item;
    ++count;
  }
  return count;
}

// A set of one entry with many small blocks, read whole in order, so that
// every worker is asked for.
std::string write_small_block_set(const testing::temp_dir& dir) {
  index_record record;
  record.start = 1;
  record.name = "A.DAT";
  testing::write_file(dir / "A.DAT", encode_data_file(dictionary_text(3, 4'000'000), 2048));
  testing::write_file(dir / "x.idx", assemble_index({record}));
  return dir / "x.idx";
}

TEST(ReaderLimits, AskingForThousandsOfWorkersStartsNoMoreThanAConversionWould) {
  const auto before = thread_count();
  if (!before) GTEST_SKIP() << "this system does not list a process's threads in /proc/self/task";
  testing::temp_dir dir;
  const std::string index = write_small_block_set(dir);
  bytes piece(128 << 10);
  const auto read_all_counting = [&](auto&& read) {
    std::size_t most = 0;
    for (std::uint64_t at = 0;; at += piece.size()) {
      const std::size_t got = read(at);
      most = std::max(most, thread_count().value_or(0));
      if (got < piece.size()) break;
    }
    return most;
  };
  {
    std::unique_ptr<set_reader> reader;
    ASSERT_TRUE(set_reader::open(index, reader, {std::size_t{4} << 20, 1000}).ok());
    const std::size_t most = read_all_counting([&](std::uint64_t at) {
      std::size_t got = 0;
      EXPECT_TRUE(reader->read_at(at, piece, got).ok());
      return got;
    });
    EXPECT_LE(most, *before + 64);
  }
  honmon_options options = honmon_default_options();
  options.workers = std::numeric_limits<std::uint32_t>::max();  // -1 from a caller
  honmon_reader* reader = nullptr;
  ASSERT_EQ(honmon_reader_open(index.c_str(), &options, &reader, nullptr), HONMON_OK);
  const std::size_t most = read_all_counting([&](std::uint64_t at) {
    std::size_t got = 0;
    EXPECT_EQ(honmon_reader_read_at(reader, at, piece.data(), piece.size(), &got, nullptr), HONMON_OK);
    return got;
  });
  honmon_reader_close(reader);
  EXPECT_LE(most, *before + 64);
}

}  // namespace
}  // namespace honmon
