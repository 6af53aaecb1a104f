#pragma once
// Progress on a terminal for the long jobs (a conversion, an extraction, a
// check that decodes every block): bytes done and total, rate and time left
// on one line of standard error, redrawn a few times a second and erased
// before any other line is written (console::print and console::report
// erase it). Nothing at all when standard error is not a terminal: scripts
// and tests see exactly what they saw before.
//
//   std::atomic<std::uint64_t> done{0};
//   {
//     progress shown(out, total, done);  // total 0: not known (or an
//                                        // atomic total, known later)
//     ... the job adds to `done`, from any thread ...
//   }  // the line is erased here
//
// progress_text and progress_meter hold what is drawn and when, without a
// clock or a terminal of their own, for the tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "console.hpp"

namespace honmon {

// The line for `done` of `total` bytes (0: not known) after `elapsed`, cut
// to at most `width` characters: "12.3 MiB of 650.0 MiB, 4.1 MiB/s, 2:35 left".
std::string progress_text(std::uint64_t done, std::uint64_t total, std::chrono::nanoseconds elapsed, std::size_t width);

// When the line is drawn: first once the job has run for `first_after`
// (one that ends sooner shows none), then every `every`.
class progress_meter {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds first_after{500};
  static constexpr std::chrono::milliseconds every{250};

  progress_meter(std::uint64_t total, clock::time_point start) : total_(total), start_(start) {}
  // The line to draw at `now`, or nothing when it is not time yet.
  std::optional<std::string> due(std::uint64_t done, clock::time_point now, std::size_t width);
  void set_total(std::uint64_t total) { total_ = total; }

 private:
  std::uint64_t total_;
  clock::time_point start_;
  std::optional<clock::time_point> last_;
};

// The line on `out`'s standard error while the object lives, drawn by a
// thread of its own from `done` (shown as no more than the total, once it
// is known); no thread and no line when standard error is not a terminal.
class progress {
 public:
  progress(console& out, std::uint64_t total, const std::atomic<std::uint64_t>& done);
  // With a total that becomes known, or changes, while the job runs.
  progress(console& out, const std::atomic<std::uint64_t>& total, const std::atomic<std::uint64_t>& done);
  ~progress();
  progress(const progress&) = delete;
  progress& operator=(const progress&) = delete;
  // The total, once it is known or when it changes (for the first form).
  void set_total(std::uint64_t total) { fixed_total_ = total; }

 private:
  void run();

  console& out_;
  std::atomic<std::uint64_t> fixed_total_{0};
  const std::atomic<std::uint64_t>& total_;
  const std::atomic<std::uint64_t>& done_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool ending_ = false;
  progress_meter meter_;
  std::thread drawer_;
};

}  // namespace honmon
