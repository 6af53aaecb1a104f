// Runs that meet the system at its edges: an output that is standard
// output's file, a file size limit, too few descriptors, too little memory, a
// second run into the same output. Each ends with one line and status 1, or
// succeeds; none breaks the set, hangs or dies by a signal.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <honmon/honmon.hpp>

#include "content/dictionary_text.hpp"
#include "platform/platform.hpp"
#include "support/converter_fixture.hpp"
#include "support/sanitizers.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {


using Safety = ConverterTest;

TEST_F(Safety, RefusesAnOutputThatIsStandardOutputsOwnFile) {
  write_data("A", text("abc"));
  write_index({live("A")});
  write("out", text("kept"));
  run_options options;
  options.stdout_file = at("out");
  const auto r = convert({"x.idx", "out"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "refusing to overwrite standard output's file: out\n");
  EXPECT_EQ(output(), text("kept"));
  // Standard output into another file is fine.
  options.stdout_file = at("listing");
  EXPECT_EQ(convert({"x.idx", "out"}, options).status, 0);
  EXPECT_EQ(output("listing"), text("  0  A\nopening " + opened_as("./A") + "\n"));
}

TEST_F(Safety, AStandardOutputThatWritesIntoAnInputIsRefusedBeforeALineIsWritten) {
  // ">> binding.dat" would append the listing to a data file, ">> x.idx"
  // to the index: a later run would fail, or convert wrong bytes. B's data
  // file lies after a missing one, where the run would end, but only after
  // the listing.
  write_data("binding.dat", text("binding"));
  write_data("B", text("bbb"));
  write_index({live("BINDING.DAT"), live("MISSING"), live("B")});
  for (const char* input : {"x.idx", "binding.dat", "B"}) {
    SCOPED_TRACE(input);
    const auto before = output(input);
    run_options options;
    options.stdout_file = at(input);
    const auto r = convert({"x.idx", "out"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "refusing to overwrite an input file: standard output\n");
    EXPECT_EQ(output(input), before);
    EXPECT_FALSE(exists("out"));  // made by the run, and removed again
  }
}

TEST_F(Safety, AnInterruptedRunNeverEndsWithStatusZero) {
  // Status 0 means a whole output. Ctrl-C and Ctrl-Break on Windows each
  // end the run with one line and status 1; SIGINT on POSIX ends it by the
  // signal, as it ends other tools. The run is interrupted while it cannot
  // go on: its listing is longer than the pipe takes before the test reads
  // it (run_options::interrupt_after_output makes the pipe small).
  std::vector<index_record> records;
  for (int i = 0; i < 255; ++i) records.push_back(live(std::string(28, 'n') + std::to_string(100 + i)));
  write_index(records);
  for (const bool as_break : on_windows ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
    SCOPED_TRACE(as_break ? "Ctrl-Break" : "Ctrl-C");
    run_options options;
    options.interrupt_after_output = true;
    options.interrupt_is_break = as_break;
    options.timeout_seconds = 30;
    const auto r = convert({"x.idx", "out"}, options);
    if (r.interrupt_not_sent) {
      GTEST_SKIP() << "needs a console to send Ctrl-C through: wine has none without a terminal (ctest runs it "
                      "on one as windows_ctrl_c)";
    }
    EXPECT_FALSE(r.timed_out);
    if (on_windows) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "interrupted\n");
    } else {
      EXPECT_EQ(r.signal, SIGINT);
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(Safety, AFileSizeLimitIsAFailedWriteNotASignal) {
  HONMON_SKIP_UNLESS_POSIX("resource limits");
  write_data("A", dictionary_text(1, 200000));
  write_index({live("A")});
  run_options options;
  options.file_size_limit = 4096;
  const auto r = convert({"x.idx", "out"}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't write: out\n");
}

TEST_F(Safety, RunningOutOfDescriptorsEndsTheCaseSearchAtOnce) {
  HONMON_SKIP_UNLESS_POSIX("resource limits");
  if (under_sanitizer) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
  // With descriptors 0 to 4 allowed, the set's folder and the output take
  // the last two: the search can neither list nor open, and says so instead
  // of trying 2^31 variants.
  const std::string name(31, 'q');
  write_index({live(name)});
  // Trying the 2^31 variants would take hours, the end at once milliseconds:
  // a run still going after the generous bound is killed and fails.
  run_options options;
  options.open_files_limit = 5;
  options.timeout_seconds = 30;
  const auto r = convert({"x.idx", "out"}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't open: " + name + "\n");
}

TEST_F(Safety, ASetThatConvertsOneFileAtATimeStillConvertsAtTheDescriptorLimit) {
  HONMON_SKIP_UNLESS_POSIX("resource limits");
  if (under_sanitizer) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
  // Descriptors 0 to 5: the set's folder, the output and one data file. The
  // workers reach the second file while the first is still open; its open
  // waits for its turn.
  const auto a = dictionary_text(7, 3'000'000), b = dictionary_text(8, 2'000'000);
  write("A", encode_data_file(a, 4096));
  write("B", encode_data_file(b, 4096));
  write_index({live("A"), live("B")});
  run_options options;
  options.open_files_limit = 6;
  const auto r = convert({"x.idx", "out"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "  0  A\n  1  B\nopening ./A\nopening ./B\n");
  const auto out = output();
  EXPECT_EQ(out.size(), 2048 + a.size() + b.size());
  EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin() + 2048));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 2048 + static_cast<long>(a.size())));
}

TEST_F(Safety, TooLittleMemoryEndsInAMessageAtEveryLimit) {
  HONMON_SKIP_UNLESS_POSIX("resource limits");
  if (under_sanitizer) GTEST_SKIP() << "a sanitizer needs more address space than any limit here leaves";
  write_data("a", dictionary_text(1, 3 << 20));
  write_data("B", dictionary_text(1, 5000));
  write_index({live("A"), live("b")});
  const auto complete = read_file(at("a")).size();
  ASSERT_GT(complete, 0u);
  // Below some limit the program cannot even be loaded (the loader fails
  // with status 127): the sweep starts where it can.
  auto with_limit = [](unsigned long kib) {
    run_options options;
    options.address_space_limit = kib << 10;
    return options;
  };
  constexpr int not_loaded = 127;
  unsigned long floor_kib = 1024;
  while (floor_kib < 65536 && convert(std::vector<std::string>{}, with_limit(floor_kib)).status == not_loaded) {
    floor_kib += 64;
  }
  int succeeded = 0;
  int failed = 0;
  // Fine steps where the run starts up and takes its buffers (a window of
  // under 100 KiB once ended in an abort), coarse ones where its threads
  // start.
  for (unsigned long kib = floor_kib; kib <= floor_kib + 65536; kib += kib < floor_kib + 8192 ? 8 : 1024) {
    const run_options options = with_limit(kib);
    const auto r = convert({"x.idx", "out"}, options);
    ASSERT_EQ(r.signal, 0) << kib << " KiB: " << r.err;
    if (r.status == 0) {
      ++succeeded;
      EXPECT_EQ(r.err, "") << kib;
    } else {
      ++failed;
      ASSERT_EQ(r.status, 1) << kib << " KiB: " << r.err;
      EXPECT_EQ(r.err, "can't calloc\n") << kib << " KiB";
    }
  }
  // The sweep reaches both sides of the limit.
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(failed, 0);
}

TEST_F(Safety, ASecondRunIntoTheSameOutputFailsAtOnceAndLeavesItAlone) {
  write_data("A", text("abc"));
  write_index({live("A")});
  write("out", text("the first run's bytes"));
  platform::opened first = open_for_writing("out");
  ASSERT_TRUE(first.handle);
  ASSERT_TRUE(first.handle.try_lock_exclusive());
  const auto r = convert();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "output file in use by another run: out\n");
  EXPECT_EQ(output(), text("the first run's bytes"));
  // Once the first run has ended, the output is free again.
  first.handle.close();
  EXPECT_EQ(convert().status, 0);
}

TEST_F(Safety, TheOutputsLockIsOneThatRunsUnderWineSeeToo) {
  HONMON_SKIP_UNLESS_POSIX("byte-range locks, which wine takes for LockFileEx");
  // Wine locks a file for a Windows program with fcntl's byte-range locks:
  // the run's lock must be one of those (flock's would go unseen).
  write("out", text("a run's output"));
  platform::opened run = open_for_writing("out");
  ASSERT_TRUE(run.handle);
  ASSERT_TRUE(run.handle.try_lock_exclusive());
  EXPECT_TRUE(byte_range_locked(at("out")));
  run.handle.close();
  EXPECT_FALSE(byte_range_locked(at("out")));
}

}  // namespace
}  // namespace honmon::testing
