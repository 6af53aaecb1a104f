/*
 * Turns a byte counter that other threads advance into a progress line on the terminal. A drawer
 * thread wakes every 50 ms, loads the total and the count, and asks the meter whether a line is
 * due; if so, progress_text formats it and the console draws it. The destructor stops and joins
 * that thread before it erases the line, so nothing can be drawn afterwards.
 */
#include "progress.hpp"

#include <algorithm>
#include <cstdio>

namespace honmon {

namespace {

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string byte_count(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // 1023.96 KiB would show as "1024.0 KiB": the next unit from there on.
  while (value >= 1023.95 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  return one_decimal(value) + " " + units[unit];
}

// Minutes are padded only after an hour: 155 gives "2:35" and 3725 gives "1:02:05".
std::string duration(std::uint64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
  }
  return text;
}

}  // namespace

std::string progress_text(std::uint64_t done, std::uint64_t total, std::chrono::nanoseconds elapsed,
                          std::size_t width) {
  std::string line = byte_count(done);
  if (total != 0) line += " of " + byte_count(total);
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // A rate needs some time and some bytes to mean anything.
  if (seconds >= 0.1 && done != 0) {
    const double rate = static_cast<double>(done) / seconds;
    line += ", " + byte_count(static_cast<std::uint64_t>(rate)) + "/s";
    // The rate is the average since the start, and 0.5 rounds to the nearest second: 100 of 400
    // bytes after 2 s is 50 B/s, so "0:06 left". The test on total also keeps the unsigned
    // subtraction from wrapping.
    if (total > done) line += ", " + duration(static_cast<std::uint64_t>(static_cast<double>(total - done) / rate + 0.5)) + " left";
  }
  if (line.size() > width) line.resize(width);
  return line;
}

std::optional<std::string> progress_meter::due(std::uint64_t done, clock::time_point now, std::size_t width) {
  // last_ is empty until the first line, so only first_after delays that one.
  if (now - start_ < first_after || (last_ && now - *last_ < every)) return std::nullopt;
  last_ = now;
  return progress_text(done, total_, now - start_, width);
}

// total_ refers to the object's own fixed_total_, which is how set_total reaches the running
// thread.
progress::progress(console& out, std::uint64_t total, const std::atomic<std::uint64_t>& done)
    : out_(out), fixed_total_(total), total_(fixed_total_), done_(done), meter_(total, progress_meter::clock::now()) {
  if (out_.error_is_terminal()) drawer_ = std::thread([this] { run(); });
}

progress::progress(console& out, const std::atomic<std::uint64_t>& total, const std::atomic<std::uint64_t>& done)
    : out_(out), total_(total), done_(done), meter_(0, progress_meter::clock::now()) {
  if (out_.error_is_terminal()) drawer_ = std::thread([this] { run(); });
}

progress::~progress() {
  if (!drawer_.joinable()) return;
  {
    // Set under the lock so that the drawer cannot miss the wake-up between testing ending_ and
    // sleeping. The lock is released before the join, because the drawer needs it to leave its
    // wait.
    const std::lock_guard<std::mutex> held(lock_);
    ending_ = true;
  }
  wake_.notify_one();
  drawer_.join();
  out_.erase_progress();
}

void progress::run() {
  std::unique_lock<std::mutex> held(lock_);
  while (!wake_.wait_for(held, std::chrono::milliseconds(50), [this] { return ending_; })) {
    // One column short of the width: a line that reaches the last column
    // wraps on some terminals, and a wrapped line cannot be erased.
    const std::size_t width = out_.terminal_width() > 1 ? out_.terminal_width() - 1 : 79;
    const std::uint64_t total = total_.load(std::memory_order_relaxed);
    meter_.set_total(total);
    const std::uint64_t done = done_.load(std::memory_order_relaxed);
    // A total of 0 means unknown, so it must not cap the count.
    if (auto line = meter_.due(total != 0 ? std::min(done, total) : done, progress_meter::clock::now(), width)) {
      out_.show_progress(*line);
    }
  }
}

}  // namespace honmon
