// The decoding pipeline of a set: decoders that finish in any order, one
// writer that appends in order, files closed before the next is named, a
// failed write that wakes every waiting decoder, sinks that throw, sources
// that lie about their reads. The races are driven through seams (the block
// decoder, the ring, the sources), so that a broken order fails every run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

#include "batch/batch_ring.hpp"
#include "batch/decode_set.hpp"
#include "content/dictionary_text.hpp"
#include "reference/reference_decoder.hpp"
#include "support/decoding.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Waits for `done`, up to a bound far beyond what any run here needs: a
// seam that never comes true fails the test instead of hanging it.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds bound = 10s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// Data files in memory, opened in order; each source tells when it closes,
// a little after it is let go, so that a file released late is caught.
class memory_files final : public data_file_opener {
 public:
  explicit memory_files(std::vector<bytes> files) : files_(std::move(files)), closed_(files_.size()) {}
  opened open(std::size_t k) override {
    opened file;
    file.source = std::make_unique<closing_source>(files_[k], closed_[k]);
    file.path = path_of(k);
    return file;
  }
  bool closed(std::size_t k) const { return closed_[k].load(); }
  static std::string path_of(std::size_t k) { return std::string(1, static_cast<char>('A' + k)); }
  std::size_t count() const { return files_.size(); }

 private:
  class closing_source final : public data_source {
   public:
    closing_source(const bytes& file, std::atomic<bool>& closed) : source_(file), closed_(closed) {}
    ~closing_source() override {
      std::this_thread::sleep_for(5ms);
      closed_ = true;
    }
    std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
      return source_.read_at(offset, dst, size);
    }

   private:
    memory_source source_;
    std::atomic<bool>& closed_;
  };
  std::vector<bytes> files_;
  std::vector<std::atomic<bool>> closed_;
};

// At each opening: the bytes out so far, and whether every earlier file had
// closed.
class opening_recorder final : public set_observer {
 public:
  opening_recorder(const memory_sink& sink, const memory_files& files) : sink_(sink), files_(files) {}
  bool data_file_opened(const std::string& path) noexcept override {
    const std::size_t k = openings.size();
    bool earlier_closed = true;
    for (std::size_t i = 0; i < k; ++i) earlier_closed = earlier_closed && files_.closed(i);
    openings.push_back({path, sink_.bytes().size(), earlier_closed});
    return true;
  }
  struct opening {
    std::string path;
    std::size_t bytes_before;
    bool earlier_closed;
  };
  std::vector<opening> openings;

 private:
  const memory_sink& sink_;
  const memory_files& files_;
};

bytes decoded_blocks(const std::vector<raw_block>& blocks) {
  bytes out;
  for (const raw_block& block : blocks) {
    const bytes decoded = testing::decode_with(reference_decode_block, block);
    out.insert(out.end(), decoded.begin(), decoded.end());
  }
  return out;
}

// Blocks of about 48 KiB each: about 21 to a batch.
std::vector<raw_block> long_blocks(std::uint8_t first_fill, std::size_t count) {
  std::vector<raw_block> blocks;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<token> tokens(3000, token{static_cast<unsigned>(4000 - i % 50), 15, static_cast<std::uint8_t>(i)});
    blocks.push_back(make_block(i == 0 ? first_fill : std::uint8_t{1}, tokens));
  }
  return blocks;
}

// The first block of the first file (fill byte 0xAB) waits until 40 blocks
// of later batches are decoded: the first batch is the last to finish.
constexpr std::uint8_t held_back_fill = 0xAB;
std::atomic<int> blocks_decoded_meanwhile{0};
std::size_t first_block_last(const block_view& block, std::uint8_t* buffer) {
  if (block.fill == held_back_fill) {
    EXPECT_TRUE(eventually([] { return blocks_decoded_meanwhile.load() >= 40; })) << "no other decoder ran";
  } else {
    ++blocks_decoded_meanwhile;
  }
  return decode_block(block, buffer);
}

TEST(Pipeline, BatchesFinishedOutOfOrderAreAppendedInOrderAndEachFileIsNamedAfterTheBytesAheadOfIt) {
  const auto a = long_blocks(held_back_fill, 200), b = long_blocks(2, 70), c = long_blocks(3, 90);
  const bytes expected_a = decoded_blocks(a), expected_b = decoded_blocks(b), expected_c = decoded_blocks(c);
  for (const unsigned workers : {2u, 4u, 8u}) {
    blocks_decoded_meanwhile = 0;
    memory_files files({assemble_data_file(a), assemble_data_file(b), assemble_data_file(c)});
    memory_sink sink;
    opening_recorder recorder(sink, files);
    const testing::scoped_block_decoder decoder(first_block_last);
    const outcome result = decode_set(files, files.count(), sink, {workers}, &recorder);
    ASSERT_TRUE(result.ok()) << status_name(result.code);
    bytes expected = expected_a;
    expected.insert(expected.end(), expected_b.begin(), expected_b.end());
    expected.insert(expected.end(), expected_c.begin(), expected_c.end());
    EXPECT_TRUE(sink.bytes() == expected) << workers;
    ASSERT_EQ(recorder.openings.size(), 3u);
    const std::size_t before[] = {0, expected_a.size(), expected_a.size() + expected_b.size()};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(recorder.openings[k].path, memory_files::path_of(k));
      EXPECT_EQ(recorder.openings[k].bytes_before, before[k]) << workers;
      EXPECT_TRUE(recorder.openings[k].earlier_closed) << "file " << k << ", " << workers << " workers";
    }
  }
}

TEST(Pipeline, BatchesThatOutgrowTheirBufferGoToTheWriterInParts) {
  // Small blocks size the first batches (64 blocks each); the large blocks
  // after them fill a slot's buffer many times over before the batch sizes
  // adapt, so each such batch reaches the writer in parts while its decoder
  // waits.
  std::vector<raw_block> blocks;
  for (std::size_t i = 0; i < 300; ++i) blocks.push_back(make_block(static_cast<std::uint8_t>(i), {{4000, 3, 1}}));
  std::vector<token> many(max_block_tokens, token{4079, 15, 'e'});
  for (std::size_t i = 0; i < 40; ++i) blocks.push_back(make_block(static_cast<std::uint8_t>(i), many));
  const bytes expected = decoded_blocks(blocks);
  for (const unsigned workers : {2u, 4u}) {
    memory_files files({assemble_data_file(blocks), assemble_data_file(long_blocks(3, 30))});
    memory_sink sink;
    opening_recorder recorder(sink, files);
    ASSERT_TRUE(decode_set(files, files.count(), sink, {workers}, &recorder).ok()) << workers;
    ASSERT_GE(sink.bytes().size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sink.bytes().begin())) << workers;
    ASSERT_EQ(recorder.openings.size(), 2u);
    EXPECT_EQ(recorder.openings[1].bytes_before, expected.size()) << workers;
  }
}

// A file whose first block is tiny sizes its slots' buffers for small
// batches; the largest blocks after it, in its very first batch, then reach
// the writer in parts.
std::vector<raw_block> tiny_then_largest_blocks(std::size_t largest) {
  std::vector<raw_block> blocks = {make_block(0x11, {{4000, 3, 1}})};
  const std::vector<token> many(max_block_tokens, token{4079, 15, 'e'});
  for (std::size_t i = 0; i < largest; ++i) blocks.push_back(make_block(static_cast<std::uint8_t>(i), many));
  return blocks;
}

TEST(Pipeline, AFileWhoseFirstBatchGoesOutInPartsIsNamedOnceBeforeItsBytes) {
  const auto first = tiny_then_largest_blocks(30), second = long_blocks(3, 30);
  const bytes expected_first = decoded_blocks(first), expected_second = decoded_blocks(second);
  bytes expected = expected_first;
  expected.insert(expected.end(), expected_second.begin(), expected_second.end());
  for (const unsigned workers : {1u, 2u, 4u}) {
    memory_files files({assemble_data_file(first), assemble_data_file(second)});
    memory_sink sink;
    opening_recorder recorder(sink, files);
    ASSERT_TRUE(decode_set(files, files.count(), sink, {workers}, &recorder).ok()) << workers;
    EXPECT_TRUE(sink.bytes() == expected) << workers << " workers: " << sink.bytes().size() << " bytes";
    ASSERT_EQ(recorder.openings.size(), 2u) << workers << " workers: a file named more than once";
    EXPECT_EQ(recorder.openings[0].bytes_before, 0u);
    EXPECT_EQ(recorder.openings[1].bytes_before, expected_first.size());
  }
}

// Sets the stop flag at its second append, and counts what comes after.
class stopping_at_second_append final : public output_sink {
 public:
  explicit stopping_at_second_append(std::atomic<bool>& stop) : stop_(stop) {}
  bool append(std::span<const byte_span> pieces) override {
    for (const byte_span& piece : pieces) (stop_.load() ? after_stop : before_stop) += piece.size();
    if (++appends_ == 2) stop_.store(true);
    return true;
  }
  std::size_t before_stop = 0;
  std::size_t after_stop = 0;

 private:
  std::atomic<bool>& stop_;
  int appends_ = 0;
};

TEST(Pipeline, AStopEndsABatchThatGoesOutInPartsWithinABlockOrTwo) {
  const auto blocks = tiny_then_largest_blocks(40);
  const std::size_t largest = decoded_blocks({blocks[1]}).size();
  for (const unsigned workers : {1u, 2u, 4u}) {
    memory_files files({assemble_data_file(blocks)});
    std::atomic<bool> stop{false};
    stopping_at_second_append sink(stop);
    decode_options options;
    options.workers = workers;
    options.stop = &stop;
    EXPECT_EQ(decode_set(files, 1, sink, options, nullptr).code, status::stopped) << workers;
    EXPECT_LE(sink.after_stop, 2 * largest) << workers << " workers: " << sink.after_stop / largest
                                            << " blocks written after the stop";
  }
}

TEST(Pipeline, EveryFileHasClosedWhenTheNextIsNamed) {
  // Files of one batch and of several, and an empty one.
  std::vector<bytes> contents;
  for (std::size_t k = 0; k < 6; ++k) {
    contents.push_back(k == 3 ? assemble_data_file({}) : assemble_data_file(long_blocks(9, k % 2 ? 3 : 50)));
  }
  for (const unsigned workers : {1u, 2u, 4u}) {
    memory_files files(contents);
    memory_sink sink;
    opening_recorder recorder(sink, files);
    ASSERT_TRUE(decode_set(files, files.count(), sink, {workers}, &recorder).ok());
    ASSERT_EQ(recorder.openings.size(), contents.size());
    for (std::size_t k = 0; k < contents.size(); ++k) {
      EXPECT_TRUE(recorder.openings[k].earlier_closed) << "file " << k << ", " << workers << " workers";
    }
  }
}

// Refuses its first write once every decoder sleeps for a free slot.
class refusing_when_all_wait final : public output_sink {
 public:
  refusing_when_all_wait(const batch_ring*& ring, unsigned decoders) : ring_(ring), decoders_(decoders) {}
  bool append(std::span<const byte_span>) override {
    all_waited = eventually([&] { return ring_->decoders_waiting_for_space() == decoders_; });
    return false;
  }
  bool all_waited = false;

 private:
  const batch_ring*& ring_;
  unsigned decoders_;
};

TEST(Pipeline, AFailedWriteWakesEveryDecoderThatWaitsForASlot) {
  const bytes file = assemble_data_file(long_blocks(5, 400));
  for (const unsigned workers : {2u, 4u}) {
    memory_files files({file});
    const batch_ring* ring = nullptr;
    refusing_when_all_wait sink(ring, workers);
    decode_set_seam seam;
    seam.ring_made = [&](batch_ring& made) { ring = &made; };
    auto run = std::async(std::launch::async, [&] {
      return decode_set(files, 1, sink, {workers}, nullptr, 0, &seam).code;
    });
    if (run.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "the decoders were not woken after the failed write";
      std::_Exit(1);  // the run cannot be joined
    }
    EXPECT_EQ(run.get(), status::write_failed);
    EXPECT_TRUE(sink.all_waited) << workers;
  }
}

TEST(Pipeline, DecodersThatCannotBeHadMeanFewerDecodersNeverAFailure) {
  const auto blocks = long_blocks(4, 150);
  const bytes expected = decoded_blocks(blocks);
  // None of four, one of four, three of four.
  for (const unsigned refused_from : {0u, 1u, 3u}) {
    memory_files files({assemble_data_file(blocks), assemble_data_file(blocks)});
    memory_sink sink;
    unsigned asked = 0;
    decode_set_seam seam;
    seam.decoder_may_start = [&](unsigned index) {
      ++asked;
      return index < refused_from;
    };
    const outcome result = decode_set(files, files.count(), sink, {4}, nullptr, 0, &seam);
    ASSERT_TRUE(result.ok()) << status_name(result.code) << ", decoders from " << refused_from << " refused";
    bytes both = expected;
    both.insert(both.end(), expected.begin(), expected.end());
    EXPECT_TRUE(sink.bytes() == both) << refused_from;
    EXPECT_EQ(asked, refused_from + 1) << "decoders are asked for until one cannot be had";
  }
}

// Throws at its `throw_at`-th append (from 1), and counts the calls after.
template <class Exception>
class throwing_sink final : public output_sink {
 public:
  explicit throwing_sink(int throw_at) : throw_at_(throw_at) {}
  bool append(std::span<const byte_span>) override {
    if (++calls == throw_at_) throw Exception("refused");
    if (calls > throw_at_) ++calls_after_throw;
    return true;
  }
  int calls = 0;
  int calls_after_throw = 0;

 private:
  int throw_at_;
};

struct bad_alloc_with_words : std::bad_alloc {
  explicit bad_alloc_with_words(const char*) {}
};

template <class Exception>
void expect_throw_fails_the_run(const std::string& index, int throw_at, status expected) {
  for (const unsigned workers : {1u, 4u}) {
    throwing_sink<Exception> sink(throw_at);
    const outcome result = convert_set(index, sink, {workers});
    EXPECT_EQ(result.code, expected) << "append " << throw_at << ", " << workers << " workers";
    EXPECT_EQ(sink.calls_after_throw, 0) << "append " << throw_at << ", " << workers << " workers";
  }
}

TEST(Pipeline, ASinkThatThrowsHasFailedAndIsNotCalledAgain) {
  testing::temp_dir dir;
  testing::write_file(dir / "A", encode_data_file(dictionary_text(3, 5'000'000), 2048));
  testing::write_file(dir / "B", encode_data_file(dictionary_text(4, 300'000), 2048));
  std::vector<index_record> records(2);
  records[0].start = records[1].start = 1;
  records[0].name = "A";
  records[1].name = "B";
  testing::write_file(dir / "x.idx", assemble_index(records));
  // The directory page, the first write of the data, a later one.
  for (const int throw_at : {1, 2, 4}) {
    expect_throw_fails_the_run<std::runtime_error>(dir / "x.idx", throw_at, status::write_failed);
    expect_throw_fails_the_run<bad_alloc_with_words>(dir / "x.idx", throw_at, status::out_of_memory);
  }
}

// Reads honestly up to `honest_bytes` from the start, then claims to have
// read more than it was asked for (a -1 from pread passed on as a count).
class lying_source final : public data_source {
 public:
  lying_source(const bytes& file, std::size_t honest_bytes) : source_(file), honest_(honest_bytes) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    if (offset >= honest_) return static_cast<std::size_t>(-1);
    return source_.read_at(offset, dst, std::min<std::size_t>(size, honest_ - offset));
  }

 private:
  memory_source source_;
  std::size_t honest_;
};

TEST(Pipeline, ASourceThatClaimsMoreThanItWasAskedForHasFailedItsRead) {
  const auto blocks = long_blocks(7, 12);
  const bytes file = assemble_data_file(blocks);
  const std::size_t first_block_end = 64 + 4 * blocks.size() + block_prefix_size + blocks[0].tokens.size();
  const struct {
    std::size_t honest_bytes;
    status expected;
    std::size_t output_bytes;
  } cases[] = {
      {0, status::not_data_file, 0},                 // the very first read
      {64 + 4 * 12, status::data_file_cut_short, 0},  // the read after the table
      {first_block_end + 10, status::data_file_cut_short, decoded_blocks({blocks[0]}).size()},
  };
  for (const auto& c : cases) {
    for (const unsigned workers : {1u, 3u}) {
      lying_source source(file, c.honest_bytes);
      memory_sink sink;
      EXPECT_EQ(decode_data_file(source, sink, {workers}), c.expected) << c.honest_bytes;
      EXPECT_EQ(sink.bytes().size(), c.output_bytes) << c.honest_bytes;
    }
  }
}

}  // namespace
}  // namespace honmon
