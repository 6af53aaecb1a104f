// The progress line's text and its timing, without a clock or a terminal:
// what honmonconv, honmon extract and honmon check --decode draw on a
// terminal (cli_progress_test.cpp runs them on one).

#include <gtest/gtest.h>

#include "progress.hpp"

namespace honmon {
namespace {

using namespace std::chrono_literals;

TEST(Progress, TheLineSaysTheBytesTheTotalTheRateAndTheTimeLeft) {
  constexpr std::uint64_t mib = 1 << 20;
  struct {
    std::uint64_t done, total;
    std::chrono::nanoseconds elapsed;
    std::size_t width;
    const char* line;
  } const cases[] = {
      {0, 0, 0s, 79, "0 B"},
      {0, 100 * mib, 2s, 79, "0 B of 100.0 MiB"},
      {1536, 0, 50ms, 79, "1.5 KiB"},  // too soon for a rate
      {512, 0, 1s, 79, "512 B, 512 B/s"},
      {10 * mib, 100 * mib, 2s, 79, "10.0 MiB of 100.0 MiB, 5.0 MiB/s, 0:18 left"},
      {mib - 1, 0, 1s, 79, "1.0 MiB, 1.0 MiB/s"},
      {mib, 10240 * mib, 1s, 79, "1.0 MiB of 10.0 GiB, 1.0 MiB/s, 2:50:39 left"},
      {200, 100, 1s, 79, "200 B of 100 B, 200 B/s"},
      {10 * mib, 100 * mib, 2s, 10, "10.0 MiB o"},
      // The lines README.md, honmonconv(1) and honmon-check(1) show.
      {120 * mib, 650 * mib, 23530ms, 79, "120.0 MiB of 650.0 MiB, 5.1 MiB/s, 1:44 left"},
      {1288490189, 4096 * mib, 3958ms, 79, "1.2 GiB of 4.0 GiB, 310.5 MiB/s, 0:09 left"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(progress_text(each.done, each.total, each.elapsed, each.width), each.line);
  }
}

TEST(Progress, TheLineIsDrawnHalfASecondInThenFourTimesASecond) {
  const progress_meter::clock::time_point start{};
  progress_meter meter(1000, start);
  EXPECT_EQ(meter.due(10, start + 499ms, 79), std::nullopt) << "a job that ends sooner shows nothing";
  EXPECT_EQ(meter.due(500, start + 500ms, 79), "500 B of 1000 B, 1000 B/s, 0:01 left");
  EXPECT_EQ(meter.due(600, start + 700ms, 79), std::nullopt);
  meter.set_total(0);
  EXPECT_EQ(meter.due(750, start + 750ms, 79), "750 B, 1000 B/s");
}

}  // namespace
}  // namespace honmon
