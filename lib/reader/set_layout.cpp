#include "reader/set_layout.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "batch/block_reader.hpp"
#include "batch/worker_threads.hpp"
#include "convert/index_reader.hpp"
#include "convert/live_data_files.hpp"
#include "format/data_header.hpp"
#include "format/directory_page.hpp"

namespace honmon {

namespace {

// Distinct blocks a task scans: tasks go to the threads in order, so that
// the blocks scanned when the scan stops early are the first ones.
constexpr std::size_t blocks_per_scan_task = 256;
constexpr std::size_t no_cut = scan_result::no_cut;

// An earlier live entry whose data file is the same file, by identity.
struct seen_file {
  platform::file_identity identity;
  std::size_t entry;
};

// Opens live file `k` and reads its block table into blocks_of[k], with the
// offsets and no sizes yet, unless an earlier entry opened the same file:
// then it shares that one's blocks (`shares` set to it). The first failure
// of the file, if any.
outcome add_data_file(std::size_t k, set_layout& layout, std::vector<std::uint8_t>& table,
                      std::vector<seen_file>& seen, std::size_t& shares) {
  shares = no_cut;
  layout.blocks_of.emplace_back();
  data_file_source& files = *layout.files;
  if (outcome opened = files.open(k); !opened.ok()) {
    // Its place stays taken, so that the files after it keep their numbers.
    layout.sources.push_back(nullptr);
    layout.paths.emplace_back();
    return opened;
  }
  const std::optional<platform::file_identity> identity = files.identity(k);
  layout.sources.push_back(files.source(k));
  layout.paths.push_back(files.path(k));
  if (identity) {
    for (const seen_file& earlier : seen) {
      if (earlier.identity == *identity) {
        shares = earlier.entry;
        layout.blocks_of[k] = layout.blocks_of[earlier.entry];
        return {};
      }
    }
  }
  const data_source& source = *layout.sources.back();
  const std::string& path = layout.paths.back();

  std::array<std::uint8_t, data_header_size> header{};
  const std::size_t header_read = source.read_at(0, header.data(), header.size());
  if (stopped_before_end(header_read, header.size(), files.size(k))) return {status::data_file_cut_short, path};
  const auto block_count = read_data_header(std::span(header.data(), header_read));
  if (!block_count) return {status::not_data_file, {}};
  if (header_read < data_header_size) return {status::data_file_cut_short, path};

  table.resize(block_table_entry_size * *block_count);
  if (source.read_at(data_header_size, table.data(), table.size()) < table.size()) {
    return {status::data_file_cut_short, path};
  }
  const block_table offsets{table.data(), *block_count};
  auto blocks = std::make_shared<file_blocks>();
  blocks->places.resize(offsets.count);
  for (std::size_t block = 0; block < offsets.count; ++block) {
    blocks->places[block].file_offset = static_cast<std::uint32_t>(offsets.offset(block));
  }
  layout.blocks_of[k] = std::move(blocks);
  if (identity) seen.push_back({*identity, k});
  return {};
}

// The first table entry naming the same offset as each entry: a block's
// decoded size depends only on its own bytes, so each is learnt once.
std::vector<std::uint32_t> first_of_each_offset(const std::vector<block_place>& places) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_offset(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    by_offset[i] = {places[i].file_offset, static_cast<std::uint32_t>(i)};
  }
  std::sort(by_offset.begin(), by_offset.end());
  std::vector<std::uint32_t> first(places.size());
  for (std::size_t i = 0; i < by_offset.size(); ++i) {
    const bool starts_group = i == 0 || by_offset[i].first != by_offset[i - 1].first;
    first[by_offset[i].second] = starts_group ? by_offset[i].second : first[by_offset[i - 1].second];
  }
  return first;
}

}  // namespace

scan_result scan_file(file_blocks& blocks, const data_source& source, unsigned workers, std::uint64_t room) {
  std::vector<block_place>& places = blocks.places;
  const std::vector<std::uint32_t> first = first_of_each_offset(places);
  std::vector<std::uint32_t> distinct;  // in table order
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (first[i] == i) distinct.push_back(static_cast<std::uint32_t>(i));
  }
  enum : std::uint8_t { unscanned, sized, cut };
  std::vector<std::uint8_t> state(places.size(), unscanned);
  std::vector<std::uint32_t> sizes(places.size());
  std::atomic<std::uint64_t> scanned{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> no_memory{false};
  const std::size_t tasks = (distinct.size() + blocks_per_scan_task - 1) / blocks_per_scan_task;
  run_tasks(tasks, workers, [&](std::size_t task) {
    // Every distinct block scanned counts once at least: past the room, the
    // tasks not started yet are not needed.
    if (stop.load(std::memory_order_relaxed)) return;
    // A task must not throw: without memory for its window, the set does
    // not open (out_of_memory), and the process goes on.
    std::unique_ptr<block_reader> reader;
    try {
      reader = std::make_unique<block_reader>();
    } catch (const std::bad_alloc&) {
      no_memory = true;
      stop = true;
      return;
    }
    reader->use(source, 0);
    const std::size_t end = std::min(distinct.size(), (task + 1) * blocks_per_scan_task);
    for (std::size_t d = task * blocks_per_scan_task; d < end; ++d) {
      const std::uint32_t i = distinct[d];
      const std::uint64_t at = std::uint64_t{places[i].file_offset} + block_header_skip;
      const std::uint8_t* header = reader->view(at, block_header_size);
      const block_header head = header ? read_block_header(header) : block_header{0, 0};
      const std::uint8_t* tokens = header ? reader->view(at + block_header_size, token_size * head.token_count)
                                          : nullptr;
      if (tokens == nullptr) {
        state[i] = cut;
        stop = true;  // nothing after it in table order comes into the output
        break;
      }
      places[i].token_count = static_cast<std::uint16_t>(head.token_count);
      sizes[i] = static_cast<std::uint32_t>(decoded_block_size(tokens, head.token_count));
      state[i] = sized;
      if (scanned.fetch_add(sizes[i], std::memory_order_relaxed) + sizes[i] > room) stop = true;
    }
  });
  scan_result result;
  if (no_memory) {
    result.out_of_memory = true;
    return result;
  }
  // In table order. The tasks were started in order and ran to their ends,
  // so the distinct blocks scanned are the first ones: the walk meets the
  // cut, or passes the room, before any block that was not scanned.
  std::uint64_t at = 0;
  std::size_t i = 0;
  for (; i < places.size(); ++i) {
    const std::uint32_t f = first[i];
    if (state[f] != sized) {
      result.cut = state[f] == cut ? i : result.cut;
      result.over_limit = state[f] == unscanned;
      break;
    }
    places[i].token_count = places[f].token_count;
    places[i].output_start = at;
    at += sizes[f];
    blocks.most_tokens = std::max<std::uint32_t>(blocks.most_tokens, places[i].token_count);
    if (at > room) {
      result.over_limit = true;
      break;
    }
  }
  for (; i < places.size(); ++i) places[i].output_start = at;
  blocks.size = at;
  return result;
}

block_place set_layout::place(std::size_t b) const {
  // The last live entry whose first block is at or before b: empty ones
  // share their number with the next.
  const auto after = std::upper_bound(first_block.begin(), first_block.end() - 1, b);
  const auto k = static_cast<std::size_t>(after - first_block.begin()) - 1;
  block_place found = blocks_of[k]->places[b - first_block[k]];
  found.output_start += ranges[k].begin;
  found.file = static_cast<std::uint8_t>(k);
  return found;
}

std::size_t set_layout::block_at(std::uint64_t offset) const {
  // The last live entry that begins at or before it holds it (an empty one
  // ends where the next begins).
  const auto entry = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                      [](std::uint64_t o, const entry_range& range) { return o < range.begin; });
  const auto k = static_cast<std::size_t>(entry - ranges.begin()) - 1;
  const std::vector<block_place>& places = blocks_of[k]->places;
  const std::uint64_t within = offset - ranges[k].begin;
  const auto after = std::upper_bound(places.begin(), places.end(), within,
                                      [](std::uint64_t o, const block_place& place) { return o < place.output_start; });
  return first_block[k] + static_cast<std::size_t>(after - places.begin()) - 1;
}

namespace {

// How far opening goes: up to the first failure (open_set_layout), or past
// every one, telling each file's outcome (survey_set_layout).
enum class reach { first_failure, every_file };

// What open_set_layout and survey_set_layout share; `each_file` gets the
// outcomes for every_file.
outcome lay_out(std::unique_ptr<data_file_source> files_of_set, reader_workers& workers, set_layout& layout,
                reach how_far, std::vector<outcome>& each_file, std::uint64_t output_limit) {
  const bool every_file = how_far == reach::every_file;
  layout.files = std::move(files_of_set);
  const std::string& index_path = layout.files->index_path();
  index_contents index;
  if (outcome read = read_index(index_path, layout.files->directory(), index); !read.ok()) return read;
  layout.index_identity = index.identity;
  if (!index.table_allocated) return {status::out_of_memory, {}};
  if (index.ends_inside_records) return {status::index_cut_short, index_path};
  layout.entries = std::move(index.entries);
  layout.index_modified = {index.modified.seconds, index.modified.nanoseconds};

  live_data_files files(layout.entries, *layout.files);
  layout.directory_page = build_directory_page(layout.entries, static_cast<unsigned>(files.count()));
  // The live files point into layout.entries: each one's place there is its
  // number in the index.
  for (std::size_t k = 0; k < files.count(); ++k) {
    layout.ranges.push_back({static_cast<std::size_t>(&files.entry(k) - layout.entries.data()), 0, 0});
  }

  // The files open in order, up to the first that fails (every one for a
  // survey); a block cut short in a file before it, or the output passing
  // the limit, comes first in the output, so it is the failure.
  std::vector<outcome> opened;
  std::vector<std::size_t> shares;
  std::vector<std::uint8_t> table;
  std::vector<seen_file> seen;
  for (std::size_t k = 0; k < files.count() && (every_file || opened.empty() || opened.back().ok()); ++k) {
    shares.push_back(no_cut);
    opened.push_back(add_data_file(k, layout, table, seen, shares.back()));
  }
  const std::uint64_t limit = !every_file && output_limit != 0 ? output_limit : UINT64_MAX;
  std::vector<bool> cut_short(opened.size(), false);
  std::uint64_t at = layout.directory_page.size();
  outcome first_failure;
  for (std::size_t k = 0; k < files.count(); ++k) {
    layout.ranges[k].begin = at;
    if (k < opened.size() && opened[k].ok() && layout.blocks_of[k]) {
      if (shares[k] == no_cut) {
        const std::uint64_t room = limit > at ? limit - at : 0;
        const scan_result scanned =
            scan_file(*layout.blocks_of[k], *layout.sources[k], workers.count(), room);
        if (scanned.out_of_memory) return {status::out_of_memory, {}};
        cut_short[k] = scanned.cut != no_cut;
        if (!cut_short[k] && scanned.over_limit) return {status::output_limit_reached, {}};
      } else {
        cut_short[k] = cut_short[shares[k]];
        if (!cut_short[k] && layout.blocks_of[k]->size > limit - std::min(limit, at)) {
          return {status::output_limit_reached, {}};
        }
      }
      if (cut_short[k]) opened[k] = {status::data_file_cut_short, layout.paths[k]};
      at += layout.blocks_of[k]->size;
      layout.most_tokens = std::max(layout.most_tokens, layout.blocks_of[k]->most_tokens);
    }
    layout.ranges[k].end = at;
    const bool has_blocks = k < layout.blocks_of.size() && layout.blocks_of[k];
    layout.first_block.push_back(layout.first_block.back() + (has_blocks ? layout.blocks_of[k]->places.size() : 0));
    if (k < opened.size()) {
      if (first_failure.ok()) first_failure = opened[k];
      if (every_file) each_file.push_back(opened[k]);
    }
    if (!first_failure.ok() && !every_file) return first_failure;
  }
  layout.size = at;
  return first_failure;
}

}  // namespace

outcome open_set_layout(std::unique_ptr<data_file_source> files, reader_workers& workers, set_layout& layout,
                        std::uint64_t output_limit) {
  std::vector<outcome> unused;
  return lay_out(std::move(files), workers, layout, reach::first_failure, unused, output_limit);
}

outcome survey_set_layout(std::unique_ptr<data_file_source> files, reader_workers& workers, set_layout& layout,
                          std::vector<outcome>& each_file) {
  return lay_out(std::move(files), workers, layout, reach::every_file, each_file, 0);
}

}  // namespace honmon
