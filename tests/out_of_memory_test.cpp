// Memory that runs out anywhere in a run of the converter ends it with
// "can't calloc", never with another message: allocations fail on purpose,
// from the k-th of the run onwards, three in a row (the reserve set aside
// at start absorbs one, and the retry after it another), for every k.
//
// This file replaces the global operator new for its whole test program.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "run_converter.hpp"
#include <honmon/pack.hpp>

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

void* operator new(std::size_t size) {
  for (;;) {
    if (!fails_now()) {
      if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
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
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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

}  // namespace
}  // namespace honmon::testing
