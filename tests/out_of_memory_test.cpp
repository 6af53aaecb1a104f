// Memory that runs out anywhere in a run of the converter ends it with
// "can't calloc", never with another message: allocations fail on purpose,
// from the k-th of the run onwards, three in a row (the reserve set aside
// at start absorbs one, and the retry after it another), for every k.
//
// This file replaces the global operator new for its whole test program.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "run_converter.hpp"
#include <honmon/format.hpp>
#include <honmon/pack.hpp>
#include <honmon/reader.hpp>

#include "platform/file_faults.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace {

std::atomic<long> allocations{0};
std::atomic<long> first_failure{-1};  // below 0: nothing is counted or failed
std::atomic<int> failures_left{0};

bool fails_now() {
  if (first_failure.load() < 0) return false;
  if (++allocations < first_failure.load()) return false;
  return failures_left.fetch_sub(1) > 0;
}

}  // namespace

// While `counting` is set: the bytes allocated and not yet freed, and the
// most there were. Each block carries its size in front of it, with a mark
// when it was counted; the counters are shared only while a test counts.
std::atomic<bool> counting{false};
std::atomic<long long> live_bytes{0};  // signed: a block counted earlier may be freed now
std::atomic<long long> peak_bytes{0};
constexpr std::size_t size_prefix = alignof(std::max_align_t);
constexpr std::size_t counted_mark = ~(~std::size_t{0} >> 1);

void* counted_malloc(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + size_prefix));
  if (block == nullptr) return nullptr;
  const bool counted = counting.load(std::memory_order_relaxed);
  const std::size_t marked = counted ? size | counted_mark : size;
  std::memcpy(block, &marked, sizeof marked);
  if (counted) {
    const long long now = live_bytes += static_cast<long long>(size);
    for (long long peak = peak_bytes.load(); now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
    }
  }
  return block + size_prefix;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - size_prefix;
  std::size_t marked = 0;
  std::memcpy(&marked, block, sizeof marked);
  if ((marked & counted_mark) != 0) live_bytes -= static_cast<long long>(marked & ~counted_mark);
  std::free(block);
}

void* operator new(std::size_t size) {
  for (;;) {
    if (!fails_now()) {
      if (void* p = counted_malloc(size == 0 ? 1 : size)) return p;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Not inlined, so that the compiler does not see free() meet a pointer from
// operator new and warn of a mismatch that the replacement makes right.
[[gnu::noinline]] void operator delete(void* p) noexcept { counted_free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { counted_free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace honmon::testing {
namespace {

struct run_result {
  int status;
  std::string err;
};

run_result run_in_process(const temp_dir& dir, long fail_from) {
  std::string args[] = {"honmonconv", dir / "x.idx", dir / "out"};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
  int status = 0;
  {
    const standard_streams_to_files streams(dir / "listing", dir / "errors");
    allocations = 0;
    failures_left = 3;
    first_failure = fail_from;
    status = run_converter(3, argv);
    first_failure = -1;
  }
  const auto err = read_file(dir / "errors");
  return {status, std::string(err.begin(), err.end())};
}

TEST(OutOfMemory, EveryAllocationThatFailsEndsInCantCalloc) {
  HONMON_SKIP_UNLESS_POSIX("descriptors 1 and 2 pointed at files");
  temp_dir dir;
  std::vector<index_record> records(3);
  const char* names[] = {"ONE", "two", "Three"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].start = 1;
    records[i].name = names[i];
    write_file(dir / names[i], encode_data_file(std::vector<std::uint8_t>(70000 + i, 'a'), 4096));
  }
  write_file(dir / "x.idx", assemble_index(records));
  // A run with nothing failed counts its allocations.
  const run_result clean = run_in_process(dir, std::numeric_limits<long>::max());
  ASSERT_EQ(clean.status, 0) << clean.err;
  const long total = allocations.load();
  ASSERT_GT(total, 20);
  for (long k = 1; k <= total; ++k) {
    const run_result r = run_in_process(dir, k);
    if (r.status == 0) {
      EXPECT_EQ(r.err, "") << "failing from allocation " << k;
    } else {
      EXPECT_EQ(r.status, 1) << k;
      EXPECT_EQ(r.err, "can't calloc\n") << "failing from allocation " << k;
    }
  }
}

// Reads the whole output in order, with a small cache, so that runs are
// read ahead, dropped and decoded again. A read may fail with out_of_memory,
// and the bytes before the failure must be right; any other outcome, or
// wrong bytes, is a fault, and a claimed block that nobody decodes would
// hang the read (the test's timeout).
// (`piece` is the caller's, taken before allocations fail.)
void expect_whole_read(const set_reader& reader, const std::vector<std::uint8_t>& expected, long k,
                       std::vector<std::uint8_t>& piece) {
  for (std::uint64_t at = 0; at < expected.size(); at += piece.size()) {
    std::size_t got = 0;
    const outcome read = reader.read_at(at, piece, got);
    if (!read.ok()) {
      ASSERT_EQ(read.code, status::out_of_memory) << "failing from allocation " << k;
    }
    ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + static_cast<long>(got),
                           expected.begin() + static_cast<long>(at)))
        << "at " << at << ", failing from allocation " << k;
  }
}

TEST(OutOfMemory, ReadingInPlaceFailsAReadOrGivesTheRightBytesAndNeverWaitsForEver) {
  temp_dir dir;
  std::vector<index_record> records(2);
  const char* names[] = {"A", "B"};
  std::vector<std::uint8_t> content(300000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(97u + i % 3 + i / 9000);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].start = 1;
    records[i].name = names[i];
    write_file(dir / names[i], encode_data_file(content, 2048));
  }
  write_file(dir / "x.idx", assemble_index(records));
  const std::string index = dir / "x.idx";
  memory_sink converted;
  ASSERT_TRUE(convert_set(index, converted).ok());
  const reader_options options{std::size_t{64} << 10, 2};
  std::vector<std::uint8_t> piece(65536);
  std::vector<std::uint8_t> all(converted.bytes().size());

  // A run with nothing failed counts its allocations.
  allocations = 0;
  failures_left = 0;
  first_failure = std::numeric_limits<long>::max();
  {
    std::unique_ptr<set_reader> reader;
    ASSERT_TRUE(set_reader::open(index, reader, options).ok());
    expect_whole_read(*reader, converted.bytes(), 0, piece);
  }
  first_failure = -1;
  const long total = allocations.load();
  ASSERT_GT(total, 100);
  // About 300 points where memory runs out; under wine, where every read's
  // check of its file is a call to wine's server, about 60 of them.
  const long points = testing::on_windows ? 60 : 300;
  for (long k = 1; k <= total; k += std::max<long>(1, total / points)) {
    std::unique_ptr<set_reader> reader;
    allocations = 0;
    failures_left = 3;
    first_failure = k;
    const outcome opened = set_reader::open(index, reader, options);
    if (opened.ok()) expect_whole_read(*reader, converted.bytes(), k, piece);
    first_failure = -1;
    if (!opened.ok()) {
      EXPECT_EQ(opened.code, status::out_of_memory) << "failing from allocation " << k;
      continue;
    }
    // With memory again, every byte reads.
    std::size_t got = 0;
    ASSERT_TRUE(reader->read_at(0, all, got).ok()) << "after failing from allocation " << k;
    ASSERT_EQ(all, converted.bytes()) << "after failing from allocation " << k;
  }
}

// Opening scans the blocks on several threads, each with a window of its
// own: wherever memory runs out, the set does not open (out_of_memory) or
// opens whole, and the process goes on.
TEST(OutOfMemory, OpeningASetOnSeveralThreadsEndsInOutOfMemoryWhereverMemoryRunsOut) {
  temp_dir dir;
  std::vector<index_record> records(3);
  const char* names[] = {"A", "B", "C"};
  std::vector<std::uint8_t> content(1200000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(97u + i % 5 + i / 7000);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].start = 1;
    records[i].name = names[i];
    write_file(dir / names[i], encode_data_file(content, 2048));  // about 600 blocks each
  }
  write_file(dir / "x.idx", assemble_index(records));
  const std::string index = dir / "x.idx";
  const reader_options options{std::size_t{1} << 20, 4};
  allocations = 0;
  failures_left = 0;
  first_failure = std::numeric_limits<long>::max();
  std::uint64_t size = 0;
  {
    std::unique_ptr<set_reader> reader;
    ASSERT_TRUE(set_reader::open(index, reader, options).ok());
    size = reader->size();
  }
  first_failure = -1;
  const long total = allocations.load();
  ASSERT_GT(total, 10);
  for (long k = 1; k <= total; ++k) {
    std::unique_ptr<set_reader> reader;
    allocations = 0;
    failures_left = 3;
    first_failure = k;
    const outcome opened = set_reader::open(index, reader, options);
    first_failure = -1;
    if (opened.ok()) {
      EXPECT_EQ(reader->size(), size) << "failing from allocation " << k;
    } else {
      EXPECT_EQ(opened.code, status::out_of_memory) << "failing from allocation " << k;
    }
  }
}

// Counts the data files' reads, by any thread.
class counted_reads final : public platform::file_fault_plan {
 public:
  counted_reads() { platform::install_file_faults(this); }
  ~counted_reads() { platform::install_file_faults(nullptr); }
  counted_reads(const counted_reads&) = delete;
  counted_reads& operator=(const counted_reads&) = delete;
  platform::file_fault next(platform::file_call call) noexcept override {
    if (call == platform::file_call::read_at) ++reads;
    return platform::file_fault::none;
  }
  std::atomic<long> reads{0};
};

// A hostile set of 471 KB: 255 live entries name one data file whose block
// table names one block of 65535 tokens 65535 times, 17 TB of output. With
// a limit of 1 GiB it does not open, and opening it costs what proves it
// too large: a few reads and a few MiB, not a scan of 16.7 million blocks
// and 16 bytes of layout for each.
TEST(OutOfMemory, AReaderRefusesASetOverItsLimitInBoundedMemoryAndReads) {
  temp_dir dir;
  const std::vector<token> longest(max_block_tokens, token{4079, 15, 'h'});
  const raw_block block = make_block(0, longest);
  std::vector<std::uint8_t> data(data_header_size, 0);
  std::copy(data_magic.begin(), data_magic.end(), data.begin());
  data[data_block_count_offset] = 0xFF;
  data[data_block_count_offset + 1] = 0xFF;
  const std::uint32_t at = static_cast<std::uint32_t>(data_header_size + block_table_entry_size * 65535);
  for (std::size_t b = 0; b < 65535; ++b) {
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(at >> shift));
  }
  data.insert(data.end(), {0, 0, 0xFF, 0xFF, 0});
  data.insert(data.end(), block.tokens.begin(), block.tokens.end());
  write_file(dir / "H", data);
  const std::vector<index_record> records(255, index_record{0, 1, 0, {}, "H"});
  write_file(dir / "x.idx", assemble_index(records));

  reader_options options;
  options.output_limit = std::uint64_t{1} << 30;
  options.workers = 4;
  std::unique_ptr<set_reader> reader;
  const counted_reads counted;
  live_bytes = 0;
  peak_bytes = 0;
  counting = true;
  const outcome opened = set_reader::open(dir / "x.idx", reader, options);
  counting = false;
  const auto peak = static_cast<std::size_t>(peak_bytes.load());
  EXPECT_EQ(status_name(opened.code), std::string("output_limit_reached"));
  EXPECT_FALSE(reader);
  EXPECT_LE(peak, std::size_t{32} << 20) << "opening took " << (peak >> 20) << " MiB";
  EXPECT_LE(counted.reads.load(), 64) << "opening read " << counted.reads.load() << " times";
  std::printf("opening a set of %s took %zu KiB and %ld reads\n", "17 TB", peak >> 10, counted.reads.load());
}

}  // namespace
}  // namespace honmon::testing
