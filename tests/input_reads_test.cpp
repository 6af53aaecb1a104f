// Data files are read by positional reads, never mapped: a file cut short
// or rewritten in place while it is read, or a read that fails, ends the run
// as cut short after exactly the bytes before the failing block, in every
// reader of data files.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <system_error>

#include "content/dictionary_text.hpp"
#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>
#include <honmon/reader.hpp>
#include "platform/file_faults.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

// Several batches of about a megabyte.
bytes large_content() { return dictionary_text(28, 12'000'000); }

// Collects the output; its first append after the directory page runs
// `first_append` (which cuts the data file, say), between two batches of
// the decoding.
class interrupting_sink final : public output_sink {
 public:
  explicit interrupting_sink(std::function<void()> first_append) : first_append_(std::move(first_append)) {}
  bool append(std::span<const byte_span> pieces) override {
    for (const byte_span piece : pieces) bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    if (first_append_ && bytes_.size() > directory_page_size(1)) std::exchange(first_append_, nullptr)();
    return true;
  }
  const bytes& output() const { return bytes_; }

 private:
  std::function<void()> first_append_;
  bytes bytes_;
};

// A set of one entry whose data file is `data_file` (encoded once for
// every run of a test: 12 MB take seconds to encode under the sanitizers).
struct one_file_set {
  explicit one_file_set(const bytes& data_file) {
    testing::write_file(dir / "DATA", data_file);
    index_record record;
    record.start = 1;
    record.name = "DATA";
    testing::write_file(dir / "x.idx", assemble_index({record}));
  }
  testing::temp_dir dir;
};

// Each reader of data files that writes into a sink, from the set's index.
enum class run_kind { decode_data_file, convert_set, extract_entry };
const run_kind every_run[] = {run_kind::decode_data_file, run_kind::convert_set, run_kind::extract_entry};

outcome run(run_kind kind, const one_file_set& set, output_sink& sink, unsigned workers) {
  switch (kind) {
    case run_kind::decode_data_file: {
      const file_source source(set.dir / "DATA");
      return {decode_data_file(source, sink, {workers})};
    }
    case run_kind::convert_set: return convert_set(set.dir / "x.idx", sink, {workers});
    case run_kind::extract_entry: return extract_entry(set.dir / "x.idx", 0, sink, {workers});
  }
  return {};
}

// The output after the directory page, for the runs that write one.
bytes decoded_part(run_kind kind, const bytes& output) {
  const std::size_t page = kind == run_kind::convert_set ? directory_page_size(1) : 0;
  return output.size() > page ? bytes(output.begin() + static_cast<long>(page), output.end()) : bytes{};
}

bool is_strict_prefix(const bytes& part, const bytes& whole) {
  return part.size() < whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Decoded whole blocks only.
bool ends_at_a_block(const bytes& part) { return part.size() % default_block_size == 0; }

// Rewrites the second half of `path` in place with other bytes, and puts
// its modification time back: only its change time tells.
void rewrite_in_place(const std::string& path) {
  const auto modified = std::filesystem::last_write_time(path);
  bytes data = testing::read_file(path);
  for (std::size_t i = data.size() / 2; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(data[i] ^ 0x55);
  testing::write_file(path, data);
  std::filesystem::last_write_time(path, modified);
}

TEST(InputReads, ADataFileCutShortOrRewrittenDuringTheRunFailsAsCutShortAfterTheBytesBeforeIt) {
  const bytes content = large_content();
  const bytes data_file = encode_data_file(content);
  const auto cut = [](const std::string& path) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 10);
  };
  const std::function<void(const std::string&)> changes[] = {cut, rewrite_in_place};
  for (std::size_t change = 0; change < std::size(changes); ++change) {
  for (const run_kind kind : every_run) {
    for (const unsigned workers : {1u, 4u}) {
      const one_file_set set(data_file);
      const std::string data = set.dir / "DATA";
      interrupting_sink sink([&] { changes[change](data); });
      const outcome result = run(kind, set, sink, workers);
      const auto where = ::testing::Message() << (change == 0 ? "cut, " : "rewritten, ") << static_cast<int>(kind)
                                              << ", " << workers << " workers";
      EXPECT_EQ(result.code, status::data_file_cut_short) << where;
      const bytes decoded = decoded_part(kind, sink.output());
      EXPECT_TRUE(is_strict_prefix(decoded, content)) << where << ": " << decoded.size();
      EXPECT_TRUE(ends_at_a_block(decoded)) << where << ": " << decoded.size();
    }
  }
  }
}

// Fails every positional read from the `spared`-th on, as a bad sector does.
class failing_reads final : public platform::file_fault_plan {
 public:
  explicit failing_reads(unsigned spared) : spared_(spared) { platform::install_file_faults(this); }
  ~failing_reads() { platform::install_file_faults(nullptr); }
  failing_reads(const failing_reads&) = delete;
  failing_reads& operator=(const failing_reads&) = delete;
  platform::file_fault next(platform::file_call call) noexcept override {
    if (call != platform::file_call::read_at) return platform::file_fault::none;
    return reads_.fetch_add(1) >= spared_ ? platform::file_fault::failed : platform::file_fault::none;
  }

 private:
  unsigned spared_;
  std::atomic<unsigned> reads_{0};
};

TEST(InputReads, AReadErrorInsideADataFileFailsAsCutShortAfterTheBytesBeforeIt) {
  const bytes content = large_content();
  const bytes data_file = encode_data_file(content);
  for (const run_kind kind : every_run) {
    for (const unsigned workers : {1u, 4u}) {
      const one_file_set set(data_file);
      memory_sink sink;
      outcome result;
      {
        const failing_reads plan(3);
        result = run(kind, set, sink, workers);
      }
      const auto where = ::testing::Message() << static_cast<int>(kind) << ", " << workers << " workers";
      EXPECT_EQ(result.code, status::data_file_cut_short) << where;
      if (kind != run_kind::decode_data_file) {
        EXPECT_EQ(result.subject, set.dir / "DATA") << where;
      }
      const bytes decoded = decoded_part(kind, sink.bytes());
      EXPECT_TRUE(is_strict_prefix(decoded, content)) << where << ": " << decoded.size();
      EXPECT_TRUE(ends_at_a_block(decoded)) << where << ": " << decoded.size();
    }
  }
}

}  // namespace
}  // namespace honmon
