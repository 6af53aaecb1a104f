// The reader: the set's layout, a cache of decoded blocks, and the workers
// that decode ahead of reads that advance in order.

#include <honmon/reader.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "batch/worker_count.hpp"
#include "convert/index_reader.hpp"
#include "convert/standard_output_guard.hpp"
#include "format/block_decoder_choice.hpp"
#include "reader/block_cache.hpp"
#include "reader/block_decoding.hpp"
#include "reader/set_layout.hpp"
#include "reader/set_reader_state.hpp"

namespace honmon {

namespace {

// A read that starts this close to where the last one ended counts as
// reading in order: reads of several threads (a mount's, say) arrive a
// little out of order.
constexpr std::uint64_t in_order_slack = std::uint64_t{1} << 20;
// Reading ahead further than this gains nothing, however large the cache.
constexpr std::uint64_t most_ahead_bytes = std::uint64_t{64} << 20;
// The blocks a worker decodes ahead in one task: as much as the largest
// request a mount gets (1 MiB), so that a worker wakes once for each. Runs
// of 256 KiB cost a mount reading in order 7,200 context switches for 1 GiB
// and 0.79 s of CPU, runs of 1 MiB 2,300 and 0.60 s (six pairs, busy).
constexpr std::uint64_t ahead_run_bytes = std::uint64_t{1} << 20;

}  // namespace

set_reader::state::state(const reader_options& options, unsigned worker_count)
    : decoding(layout, internal::chosen_block_decoder(), options.cache_bytes / 4), cache(options.cache_bytes),
      ahead_bytes(std::min<std::uint64_t>(options.cache_bytes / 4, most_ahead_bytes)), workers(worker_count) {}

// From the cache, or decoded here (waiting while a worker decodes it).
block_ptr set_reader::state::block(std::size_t b, bool in_order, outcome& failure) {
  if (block_ptr kept = cache.find_or_claim(b, in_order)) return kept;
  block_ptr decoded;
  try {
    decoded = decoding.decode_one(b, failure);
  } catch (const std::bad_alloc&) {
    failure = {status::out_of_memory, {}};
  }
  if (decoded) {
    cache.keep(b, decoded, in_order);
  } else {
    cache.drop(b);
  }
  return decoded;
}

// Blocks [first, end), claimed for this worker, kept all at once: one
// wake-up for the run.
void set_reader::state::decode_ahead(std::size_t first, std::size_t end) {
  try {
    std::vector<block_ptr> decoded(end - first);
    decoding.decode_run(first, decoded);
    cache.keep_run(first, decoded);
  } catch (const std::bad_alloc&) {
    for (std::size_t b = first; b < end; ++b) cache.drop(b);
  }
}

// Keeps the workers up to ahead_bytes past `last_block`, each block handed
// out once however many reads ask. Only once half of that is left is more
// handed out, in runs of about ahead_run_bytes: a task, and a wake-up, for
// each block or each read would cost more than the decoding.
void set_reader::state::read_ahead(std::size_t last_block) {
  const std::size_t count = layout.block_count();
  std::size_t from = ahead_through.load(std::memory_order_relaxed);
  const std::uint64_t read_end = layout.block_end(last_block);
  const std::uint64_t limit = read_end + ahead_bytes;
  // Behind the reads, or so far ahead that the reads jumped back: start anew
  // after the block just read.
  if (from <= last_block || from >= count || layout.place(from).output_start > limit) {
    from = last_block;
  } else if (layout.block_end(from) - read_end > ahead_bytes / 2) {
    return;
  }
  std::size_t b = from + 1;
  while (b < count && layout.place(b).output_start < limit) {
    // A run of blocks claimed one after another, up to the first that is
    // kept or claimed already.
    const std::size_t first = b;
    const std::uint64_t run_limit = std::min(limit, layout.place(first).output_start + ahead_run_bytes);
    bool handed_out = false;
    try {
      while (b < count && layout.place(b).output_start < run_limit && cache.try_claim(b)) ++b;
      if (b == first) {
        ++b;
        continue;
      }
      handed_out = workers.post([this, first, b] { decode_ahead(first, b); });
    } catch (const std::bad_alloc&) {
      // No memory for a claim or for the task: reading ahead waits for
      // another read.
    }
    if (!handed_out) {
      // What this run claimed is let go, since no worker will decode it.
      for (std::size_t unclaimed = first; unclaimed < b; ++unclaimed) cache.drop(unclaimed);
      return;
    }
  }
  if (b - 1 > from) ahead_through.store(b - 1, std::memory_order_relaxed);
}

set_reader::set_reader(std::unique_ptr<state> opened) : state_(std::move(opened)) {}
set_reader::~set_reader() = default;

outcome set_reader::open(const std::string& index_path, std::unique_ptr<set_reader>& reader,
                         const reader_options& options) noexcept {
  try {
    // As many as a conversion would take: a larger number only costs
    // threads and memory.
    const unsigned workers = decoding_workers(options.workers);
    auto opened = std::make_unique<state>(options, workers);
    const outcome laid_out = open_set_layout(std::make_unique<data_file_source>(index_path), opened->workers,
                                             opened->layout, options.output_limit);
    // Before any other outcome: a program prints even a failure there.
    if (options.refuse_standard_output && opened->layout.index_identity) {
      if (outcome spared = check_standard_output_spares(*opened->layout.index_identity, *opened->layout.files);
          !spared.ok()) {
        return spared;
      }
    }
    if (!laid_out.ok()) return laid_out;
    opened->decoding.size_for(opened->layout.most_tokens);
    if (options.output_limit != 0 && opened->layout.size > options.output_limit) {
      return {status::output_limit_reached, {}};
    }

    reader.reset(new set_reader(std::move(opened)));
    return {};
  } catch (const std::bad_alloc&) {
    return {status::out_of_memory, {}};
  }
}

const std::vector<index_entry>& set_reader::entries() const noexcept { return state_->layout.entries; }
std::uint64_t set_reader::size() const noexcept { return state_->layout.size; }
const std::vector<entry_range>& set_reader::live_ranges() const noexcept { return state_->layout.ranges; }
modification_time set_reader::index_modified() const noexcept { return state_->layout.index_modified; }
const std::vector<std::string>& set_reader::data_file_paths() const noexcept { return state_->layout.paths; }

// The output's bytes [offset, offset + size), clipped to its end, each
// piece handed to `take(bytes, count, holder)` in order; holder is null for
// the directory page, which lives as long as the reader.
template <typename Take>
outcome set_reader::state::serve(std::uint64_t offset, std::size_t size, std::size_t& bytes_read, Take take) {
  bytes_read = 0;
  if (offset >= layout.size || size == 0) return {};
  const std::uint64_t end = offset + std::min<std::uint64_t>(size, layout.size - offset);
  const bool in_order = offset + in_order_slack >= last_end.load(std::memory_order_relaxed) &&
                        offset <= last_end.load(std::memory_order_relaxed) + in_order_slack;

  std::uint64_t at = offset;
  outcome failure;
  try {
    if (at < layout.directory_page.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end, layout.directory_page.size()) - at);
      take(layout.directory_page.data() + at, n, block_ptr{});
      at += n;
    }
    if (at == end) {
      bytes_read = static_cast<std::size_t>(end - offset);
      last_end.store(end, std::memory_order_relaxed);
      return {};
    }
    std::size_t b = layout.block_at(at);
    for (; at < end; ++b) {
      const std::uint64_t block_start = layout.place(b).output_start;
      const std::uint64_t block_end = layout.block_end(b);
      if (block_end <= at) continue;  // an empty block
      block_ptr decoded = block(b, in_order, failure);
      if (!decoded) break;
      const std::uint64_t upto = std::min(end, block_end);
      const std::uint8_t* bytes = decoded->bytes + (at - block_start);
      take(bytes, static_cast<std::size_t>(upto - at), std::move(decoded));
      at = upto;
    }
    if (in_order && failure.ok()) read_ahead(b - 1);
  } catch (const std::bad_alloc&) {
    failure = {status::out_of_memory, {}};
  }
  bytes_read = static_cast<std::size_t>(at - offset);
  last_end.store(at, std::memory_order_relaxed);
  return failure;
}

outcome set_reader::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& bytes_read) const
    noexcept {
  std::uint8_t* to = buffer.data();
  return state_->serve(offset, buffer.size(), bytes_read, [&to](const std::uint8_t* bytes, std::size_t n, block_ptr) {
    std::memcpy(to, bytes, n);
    to += n;
  });
}

outcome set_reader::read_pieces(std::uint64_t offset, std::size_t size, std::vector<held_piece>& pieces,
                                std::size_t& bytes_read) const noexcept {
  // A piece that found no room in `pieces` ends the read there, as a
  // block that found no memory does.
  return state_->serve(offset, size, bytes_read, [&pieces](const std::uint8_t* bytes, std::size_t n, block_ptr holder) {
    pieces.push_back({{bytes, n}, std::move(holder)});
  });
}

set_index read_set_index(const std::string& index_path) noexcept {
  set_index result;
  try {
    index_contents index;
    result.result = read_index(index_path, index);
    if (!result.result.ok()) return result;
    if (!index.table_allocated) {
      result.result = {status::out_of_memory, {}};
      return result;
    }
    if (index.ends_inside_records) result.result = {status::index_cut_short, index_path};
    result.live_count = static_cast<std::size_t>(
        std::count_if(index.entries.begin(), index.entries.end(), [](const index_entry& e) { return e.is_live(); }));
    result.entries = std::move(index.entries);
  } catch (const std::bad_alloc&) {
    result = {};
    result.result = {status::out_of_memory, {}};
  }
  return result;
}

}  // namespace honmon
