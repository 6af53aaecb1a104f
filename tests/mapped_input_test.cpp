// Data files on disk are mapped where the system can: a file that shrinks
// while it is mapped fails its read instead of faulting, and a file that
// cannot be mapped is read with positional reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "content/dictionary_text.hpp"
#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>
#include "platform/file_faults.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

// Several batches of about a megabyte, and several mappings.
bytes large_content() { return dictionary_text(28, 12'000'000); }

// Collects the output; its first append cuts the data file to a tenth,
// between two batches of its decoding.
class cutting_sink final : public output_sink {
 public:
  explicit cutting_sink(std::string data_file) : data_file_(std::move(data_file)) {}
  bool append(std::span<const byte_span> pieces) override {
    if (!cut_tried_) {
      cut_tried_ = true;
      std::error_code error;
      std::filesystem::resize_file(data_file_, std::filesystem::file_size(data_file_) / 10, error);
      cut_ = !error;
    }
    for (const byte_span piece : pieces) bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    return true;
  }
  bool cut() const { return cut_; }
  const bytes& output() const { return bytes_; }

 private:
  std::string data_file_;
  bool cut_tried_ = false;
  bool cut_ = false;
  bytes bytes_;
};

// The outcome as an exit status, so that a fault would fail the test by
// its assertion rather than end the test program.
int decode_cut_file(const std::string& path, const bytes& content) {
  const file_source source(path);
  cutting_sink sink(path);
  const status code = decode_data_file(source, sink, {1});
  // Where the system refuses to shrink a mapped file (Windows), nothing is missing.
  if (!sink.cut()) return code == status::ok && sink.output() == content ? 0 : 1;
  if (code != status::data_file_cut_short) return 2;
  // What came before the cut is right.
  const bool prefix = sink.output().size() < content.size() &&
                      std::equal(sink.output().begin(), sink.output().end(), content.begin());
  return prefix ? 0 : 3;
}

TEST(MappedInput, ADataFileThatShrinksWhileMappedFailsItsReadAsCutShort) {
  testing::temp_dir dir;
  const std::string path = dir / "DATA";
  const bytes content = large_content();
  testing::write_file(path, encode_data_file(content));
#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(decode_cut_file(path, content)), ::testing::ExitedWithCode(0), "");
#else
  EXPECT_EQ(decode_cut_file(path, content), 0);
#endif
}

// Lets every file call through, and fails the mappings from the `spared`-th on.
class failing_mappings final : public platform::file_fault_plan {
 public:
  explicit failing_mappings(unsigned spared) : spared_(spared) { platform::install_file_faults(this); }
  ~failing_mappings() { platform::install_file_faults(nullptr); }
  failing_mappings(const failing_mappings&) = delete;
  failing_mappings& operator=(const failing_mappings&) = delete;
  platform::file_fault next(platform::file_call call) noexcept override {
    if (call != platform::file_call::map) return platform::file_fault::none;
    return maps_.fetch_add(1) >= spared_ ? platform::file_fault::failed : platform::file_fault::none;
  }
  bool allows_mapping() const noexcept override { return true; }
  unsigned maps() const { return maps_.load(); }

 private:
  unsigned spared_;
  std::atomic<unsigned> maps_{0};
};

TEST(MappedInput, AFileThatCannotBeMappedIsReadWithPositionalReads) {
  testing::temp_dir dir;
  const std::string path = dir / "DATA";
  const bytes content = large_content();
  testing::write_file(path, encode_data_file(content));
  // No mapping at all, and mappings that stop working inside the file.
  for (const unsigned spared : {0u, 1u}) {
    for (const unsigned workers : {1u, 4u}) {
      const failing_mappings plan(spared);
      const file_source source(path);
      memory_sink sink;
      ASSERT_EQ(decode_data_file(source, sink, {workers}), status::ok) << spared << " mappings, " << workers;
      EXPECT_TRUE(sink.bytes() == content) << spared << " mappings, " << workers << " workers";
      EXPECT_GT(plan.maps(), spared);
    }
  }
}

TEST(MappedInput, ASmallFileIsReadWholeAndNeverMapped) {
  // One read serves a file that fits in it; a mapping would cost three calls.
  testing::temp_dir dir;
  const std::string small = dir / "SMALL", large = dir / "LARGE";
  const bytes small_content = dictionary_text(29, 100'000), large_content_ = large_content();
  testing::write_file(small, encode_data_file(small_content));
  testing::write_file(large, encode_data_file(large_content_));
  for (const unsigned workers : {1u, 4u}) {
    const failing_mappings counted(1000);
    memory_sink small_sink;
    ASSERT_EQ(decode_data_file(file_source(small), small_sink, {workers}), status::ok);
    EXPECT_TRUE(small_sink.bytes() == small_content);
    EXPECT_EQ(counted.maps(), 0u) << workers << " workers";
    memory_sink large_sink;
    ASSERT_EQ(decode_data_file(file_source(large), large_sink, {workers}), status::ok);
    EXPECT_TRUE(large_sink.bytes() == large_content_);
    EXPECT_GT(counted.maps(), 0u) << workers << " workers";
  }
}

}  // namespace
}  // namespace honmon
