// set_reader::decode_every_block: what reading the whole output would
// check, bounded by the set's distinct blocks. A block table may name one
// block 65,535 times (a set of 471 KB then stands for tens of gigabytes of
// output); that block decodes to the same bytes every time, so each
// distinct block, a data file and an offset in it, is decoded once.

#include <honmon/reader.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "reader/set_reader_state.hpp"

namespace honmon {

namespace {

// Blocks decoded at once, at most, in output bytes; each worker's task.
constexpr std::uint64_t window_bytes = std::uint64_t{4} << 20;
constexpr std::uint64_t task_bytes = std::uint64_t{256} << 10;
constexpr std::size_t none = static_cast<std::size_t>(-1);

// Whether each entry of a data file's block table is the first to name its
// offset.
std::vector<bool> first_naming(const file_blocks& blocks) {
  std::vector<std::uint32_t> order(blocks.places.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return blocks.places[a].file_offset < blocks.places[b].file_offset;
  });
  std::vector<bool> first(order.size(), false);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || blocks.places[order[k]].file_offset != blocks.places[order[k - 1]].file_offset) first[order[k]] = true;
  }
  return first;
}

// The tasks of one window, and the first block that failed in them.
struct window_tasks {
  std::mutex lock;
  std::condition_variable finished;
  std::size_t left = 0;
  std::size_t failed = none;

  void done(std::size_t failed_block) {
    const std::lock_guard<std::mutex> held(lock);
    failed = std::min(failed, failed_block);
    if (--left == 0) finished.notify_all();
  }
};

// Decodes the output blocks [first, end), back to back in output order:
// the first of them that fails, or none.
std::size_t decode_segment(block_decoding& decoding, std::size_t first, std::size_t end) noexcept {
  try {
    std::vector<block_ptr> decoded(end - first);
    decoding.decode_run(first, decoded);
    for (std::size_t k = 0; k < decoded.size(); ++k) {
      if (!decoded[k]) return first + k;
    }
    return none;
  } catch (const std::bad_alloc&) {
    return first;
  }
}

}  // namespace

outcome set_reader::state::decode_blocks(std::size_t first, std::size_t end, const std::vector<bool>& wanted,
                                         std::atomic<std::uint64_t>* done) {
  std::size_t b = first;
  while (b < end) {
    const std::uint64_t window_start = layout.place(b).output_start;
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    for (std::uint64_t decoding_bytes = 0; b < end && decoding_bytes < window_bytes;) {
      if (!wanted[b - first]) {
        ++b;
        continue;
      }
      const std::size_t from = b;
      for (std::uint64_t bytes = 0; b < end && wanted[b - first] && bytes < task_bytes; ++b) {
        bytes += layout.block_end(b) - layout.place(b).output_start;
      }
      decoding_bytes += layout.block_end(b - 1) - layout.place(from).output_start;
      segments.emplace_back(from, b);
    }
    window_tasks tasks;
    tasks.left = segments.size();
    for (const auto& [from, to] : segments) {
      const auto task = [this, &tasks, from = from, to = to] { tasks.done(decode_segment(decoding, from, to)); };
      if (!workers.post(task)) task();
    }
    std::unique_lock<std::mutex> held(tasks.lock);
    tasks.finished.wait(held, [&] { return tasks.left == 0; });
    if (tasks.failed != none) {
      // Once more alone, for the outcome: the failure of the first block in
      // output order that fails.
      outcome failure;
      if (!decoding.decode_one(tasks.failed, failure)) return failure;
    }
    if (done != nullptr) done->fetch_add(layout.block_end(b - 1) - window_start, std::memory_order_relaxed);
  }
  return {};
}

outcome set_reader::decode_every_block(std::atomic<std::uint64_t>* done) const noexcept {
  state& s = *state_;
  const set_layout& layout = s.layout;
  try {
    if (done != nullptr) done->fetch_add(layout.directory_page.size(), std::memory_order_relaxed);
    // Live entries whose data files are one file share its blocks.
    std::vector<const file_blocks*> decoded_files;
    for (std::size_t e = 0; e < layout.blocks_of.size(); ++e) {
      const file_blocks* blocks = layout.blocks_of[e].get();
      const std::size_t first = layout.first_block[e];
      const std::size_t end = layout.first_block[e + 1];
      if (blocks == nullptr || first == end) continue;
      if (std::find(decoded_files.begin(), decoded_files.end(), blocks) != decoded_files.end()) {
        if (done != nullptr) done->fetch_add(layout.block_end(end - 1) - layout.place(first).output_start);
        continue;
      }
      if (outcome decoded = s.decode_blocks(first, end, first_naming(*blocks), done); !decoded.ok()) return decoded;
      decoded_files.push_back(blocks);
    }
    return {};
  } catch (const std::bad_alloc&) {
    return {status::out_of_memory, {}};
  }
}

}  // namespace honmon
