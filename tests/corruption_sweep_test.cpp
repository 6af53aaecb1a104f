// Damaged sets through the real binary: every truncation of every file,
// every single-byte change in the headers, tables and block headers, and
// thousands of random changes among the tokens. Each run must end with its
// decoded bytes and status 0, or one line on standard error and status 1:
// never a signal, a hang, or a partial output reported as success. Every cut
// must fail, and the converter built on the plain reference decoder must end
// each run exactly alike: status, both streams and every output byte; honmon
// check must give the conversion's outcome.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "content/dictionary_text.hpp"
#include "format/big_endian.hpp"
#include "platform/platform.hpp"
#include "support/converter_fixture.hpp"
#include "support/sanitizers.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

using bytes = std::vector<std::uint8_t>;

struct fileset {
  bytes index, first, second;
};

struct variant {
  std::string what;
  fileset files;
  bool must_fail = false;  // a cut file can never convert whole
};

// Offsets of the data header, the block table and every block header.
std::vector<std::size_t> structure_offsets(const bytes& data) {
  std::vector<std::size_t> offsets;
  const std::size_t blocks = load_be16(&data[22]);
  for (std::size_t i = 0; i < 64 + 4 * blocks; ++i) offsets.push_back(i);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t at = load_be32(&data[64 + 4 * b]);
    for (std::size_t i = 0; i < 5; ++i) offsets.push_back(at + i);
  }
  return offsets;
}

std::vector<variant> damaged_variants(const fileset& good) {
  std::vector<variant> out;
  auto each_file = [&](auto&& make) {
    make("index", &fileset::index);
    make("first", &fileset::first);
    make("second", &fileset::second);
  };
  each_file([&](const char* name, bytes fileset::*member) {
    const bytes& original = good.*member;
    for (std::size_t size = 0; size < original.size(); ++size) {
      variant v{std::string(name) + " cut to " + std::to_string(size), good, true};
      (v.files.*member).resize(size);
      out.push_back(std::move(v));
    }
  });
  auto change = [&](const char* name, bytes fileset::*member, std::size_t at, std::uint8_t mask) {
    variant v{std::string(name) + " byte " + std::to_string(at) + " ^ " + std::to_string(mask), good};
    (v.files.*member)[at] ^= mask;
    out.push_back(std::move(v));
  };
  for (std::size_t at = 0; at < good.index.size(); ++at) {
    for (unsigned mask : {0xFFu, 0x01u, 0x20u}) change("index", &fileset::index, at, static_cast<std::uint8_t>(mask));
  }
  for (auto member : {&fileset::first, &fileset::second}) {
    for (std::size_t at : structure_offsets(good.*member)) {
      for (unsigned mask : {0xFFu, 0x01u, 0x80u}) change("data", member, at, static_cast<std::uint8_t>(mask));
    }
  }
  seeded_random random(2026);
  for (int i = 0; i < 3000; ++i) {
    auto member = i % 2 ? &fileset::first : &fileset::second;
    const bytes& data = good.*member;
    const std::size_t tokens_start = structure_offsets(data).back() + 1;
    const std::size_t at = tokens_start + random.below(data.size() - tokens_start);
    change("tokens", member, at, static_cast<std::uint8_t>(1 + random.below(255)));
  }
  return out;
}

// A damaged set takes no longer than a good one, milliseconds; a damage that
// sent the converter looping or searching would take minutes or hours. A run
// still going after this bound is killed and fails: far above any run on a
// loaded machine, under a sanitizer too, and far below such a fault.
constexpr int longest_run_seconds = 30;
// The comparisons with the reference converter and with honmon check are
// about behaviour, which the sanitizers do not change: their builds leave
// them to the release build.
constexpr bool compare_with_reference = !under_sanitizer;

std::size_t count_lines(const std::string& text, const std::string& prefix) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    count += text.compare(at, prefix.size(), prefix) == 0 ? 1 : 0;
  }
  return count;
}

// honmon check gives the conversion's outcome: for a set that failed to
// convert, the converter's own line (check fails at opening, before it would
// decode anything); for one that converted, check --decode, which decodes
// every block as well, says it is whole, with as many entries and live ones
// as the conversion listed and opened, and the output's size.
void check_with_tool(const variant& v, const program_result& converted, const bytes& output,
                     const run_options& options, std::mutex& report) {
  if (converted.status != 0) {
    const auto checked = run_program(tool_path(), {"check", "x.idx"}, options);
    if (checked.status != 1 || checked.err != converted.err || !checked.out.empty()) {
      std::lock_guard lock(report);
      ADD_FAILURE() << v.what << ": check ends with status " << checked.status << ", " << checked.out
                    << checked.err << "; the conversion with " << converted.err;
    }
    return;
  }
  const std::size_t live = count_lines(converted.out, "opening ");
  const std::size_t entries = count_lines(converted.out, "") - live;
  const std::string whole = "x.idx: whole, " + std::to_string(entries) + (entries == 1 ? " entry (" : " entries (") +
                            std::to_string(live) + " live), " + std::to_string(output.size()) +
                            " bytes converted, every block decoded\n";
  const auto decoded = run_program(tool_path(), {"check", "--decode", "x.idx"}, options);
  if (decoded.status != 0 || decoded.out != whole || !decoded.err.empty()) {
    std::lock_guard lock(report);
    ADD_FAILURE() << v.what << ": check --decode ends with status " << decoded.status << ", " << decoded.out
                  << decoded.err << "; expected " << whole;
  }
}

void check_run(const variant& v, const temp_dir& dir, std::mutex& report) {
  write_file(dir / "x.idx", v.files.index);
  write_file(dir / "FIRST", v.files.first);
  write_file(dir / "second", v.files.second);
  std::filesystem::remove(dir / "out");
  run_options options;
  options.working_directory = dir.path().string();
  options.timeout_seconds = longest_run_seconds;
  const auto r = run_program(converter_path(), {"x.idx", "out"}, options);
  const bool one_line = r.err.size() > 1 && r.err.find('\n') == r.err.size() - 1;
  const bool sound = !r.timed_out && r.signal == 0 &&
                     ((r.status == 0 && r.err.empty() && !v.must_fail) || (r.status == 1 && one_line));
  if (!sound) {
    std::lock_guard lock(report);
    ADD_FAILURE() << v.what << ": status " << r.status << ", signal " << r.signal << ", "
                  << (r.timed_out ? "timed out, " : "") << r.seconds << " s, stderr: " << r.err;
    return;
  }
  // Runs that fail before creating the output leave none.
  auto output_of = [&] { return file_exists(dir / "out") ? read_file(dir / "out") : bytes{'-'}; };
  const bytes output = output_of();
  if (!compare_with_reference) return;
  check_with_tool(v, r, output, options, report);
  std::filesystem::remove(dir / "out");
  const auto reference = run_program(reference_converter_path(), {"x.idx", "out"}, options);
  if (reference.status != r.status || reference.out != r.out || reference.err != r.err ||
      output_of() != output) {
    std::lock_guard lock(report);
    ADD_FAILURE() << v.what << ": the reference converter ends with status " << reference.status
                  << " and stderr " << reference.err << ", this one with " << r.status << " and " << r.err;
  }
}

TEST(CorruptionSweep, EveryDamagedSetEndsCleanly) {
  // 14,000 runs of the real binary; under wine each starts far slower, and
  // the decoding under test is the same code on every system.
  HONMON_SKIP_UNLESS_POSIX("14,000 process starts, which the Linux passes make");
  fileset good;
  good.first = encode_data_file(dictionary_text(31, 1500), 512);
  good.second = encode_data_file(dictionary_text(32, 900), 600);
  good.index = assemble_index({live("first", 0x800, 0xDDC), not_live("none"), live("SECOND", 0xDDC, 0x1160)});
  const auto variants = damaged_variants(good);

  // As many runs at once as there are CPUs this process may use (a CI
  // runner's share of a larger machine), up to eight.
  const unsigned threads = std::clamp(platform::cpu_count(), 1u, 8u);
  std::mutex report;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      temp_dir dir;
      for (std::size_t i = t; i < variants.size(); i += threads) check_run(variants[i], dir, report);
    });
  }
  for (auto& w : workers) w.join();
  std::printf("%zu damaged sets converted\n", variants.size());
}

}  // namespace
}  // namespace honmon::testing
