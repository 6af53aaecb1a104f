// Failures that come from the platform rather than the input: unreadable
// data files, a full disk, a standard output that cannot be written.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/converter_fixture.hpp"
#include "support/start_retry.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

using Platform = ConverterTest;

TEST_F(Platform, ADirectoryInPlaceOfADataFileIsNotOpened) {
  std::filesystem::create_directory(dir.path() / "DATA");
  write_index({live("data")});
  const auto r = convert();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't open: data\n");
}

TEST_F(Platform, AFifoInPlaceOfADataFileFailsInsteadOfWaiting) {
  HONMON_SKIP_UNLESS_POSIX("FIFOs");
  make_fifo(at("DATA"));
  write_index({live("DATA")});
  run_options options;
  options.timeout_seconds = 10;
  const auto r = convert({"x.idx", "out"}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "  0  DATA\nopening " + opened_as("./DATA") + "\n");
  EXPECT_EQ(r.err, "This is not a SSEDDATA file.\n");
}

TEST_F(Platform, ADataFileWithoutReadPermissionIsNotOpened) {
  HONMON_SKIP_UNLESS_POSIX("file permissions");
  if (running_as_root()) GTEST_SKIP() << "root reads every file";
  write_data("DATA", text("secret"));
  std::filesystem::permissions(at("DATA"), std::filesystem::perms::none);
  write_index({live("DATA")});
  const auto r = convert();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't open: DATA\n");
}

TEST_F(Platform, AnOutputFolderThatIsGoneCannotBeOpened) {
  std::filesystem::create_directory(dir.path() / "gone");
  std::filesystem::remove(dir.path() / "gone");
  write_index({});
  const auto r = convert("x.idx", "gone/out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't open: gone/out\n");
}

TEST_F(Platform, AFullDiskFailsEvenForTheDirectoryPageAlone) {
  HONMON_SKIP_UNLESS_POSIX("/dev/full");
  write_index({not_live("A")});
  const auto r = convert("x.idx", "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "  0  A\n");
  EXPECT_EQ(r.err, "can't write: /dev/full\n");
}

TEST_F(Platform, AStandardOutputThatCannotBeWrittenIsAFailureWithAMessage) {
  HONMON_SKIP_UNLESS_POSIX("closing a descriptor and a pipe nobody reads");
  write_data("A", text("abc"));
  write_index({live("A")});
  for (const bool closed_pipe : {false, true}) {
    run_options options;
    options.close_stdout = !closed_pipe;
    options.stdout_to_closed_pipe = closed_pipe;
    const auto r = convert({"x.idx", "out"}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "can't write: standard output\n");
  }
  // With nothing to list, standard output is never needed.
  write_index({});
  run_options options;
  options.close_stdout = true;
  EXPECT_EQ(convert({"x.idx", "out"}, options).status, 0);
}

// The test programs' own start: a start that fails with wine's passing
// error is tried again, up to five times; any other failure at once.
TEST(Harness, AStartThatFailsForAPassingReasonIsTriedAgain) {
  struct start_case {
    int failures;                // before the start that works
    unsigned long error;         // of each failure
    bool started;
    int tries;
  };
  const start_case cases[] = {
      {0, 0, true, 1},
      {2, passing_start_error, true, 3},
      {4, passing_start_error, true, 5},
      {5, passing_start_error, false, 5},
      {1, 2, false, 1},  // ERROR_FILE_NOT_FOUND: no second try
  };
  for (const start_case& c : cases) {
    int tries = 0;
    const bool started =
        start_with_retries([&] { return ++tries > c.failures; }, [&] { return c.error; }, [] {});
    EXPECT_EQ(started, c.started) << c.failures << " failures of " << c.error;
    EXPECT_EQ(tries, c.tries) << c.failures << " failures of " << c.error;
  }
}

}  // namespace
}  // namespace honmon::testing
