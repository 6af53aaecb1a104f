#include "reader/set_layout.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>

#include "batch/block_reader.hpp"
#include "batch/worker_threads.hpp"
#include "convert/index_reader.hpp"
#include "convert/live_data_files.hpp"
#include "format/data_header.hpp"
#include "format/directory_page.hpp"

namespace honmon {

namespace {

// Blocks a worker takes from the shared counter at a time while scanning.
constexpr std::size_t blocks_per_scan_chunk = 512;

// Opens live file `k` and appends its blocks, with their offsets and no sizes
// yet; the first failure of the file, if any.
outcome add_data_file(live_data_files& files, std::size_t k, set_layout& layout, std::vector<std::uint8_t>& table) {
  lookup found = files.find(k);
  // Out of descriptors: the files opened before let go of theirs, one at a
  // time, until this one opens or none is left open.
  while (!found && found.cause == platform::failure_cause::no_resources && layout.files.close_one()) {
    found = files.find(k);
  }
  if (!found) {
    // Its place stays taken, so that the files after it keep their numbers.
    layout.sources.push_back(nullptr);
    layout.paths.emplace_back();
    return files.failure_of(k, found);
  }
  layout.files.add(k, std::move(found.handle), found.path);
  layout.sources.push_back(layout.files.source(k));
  layout.paths.push_back(std::move(found.path));
  const data_source& source = *layout.sources.back();
  const std::string& path = layout.paths.back();

  std::array<std::uint8_t, data_header_size> header{};
  const std::size_t header_read = source.read_at(0, header.data(), header.size());
  const auto block_count = read_data_header(std::span(header.data(), header_read));
  if (!block_count) return {status::not_data_file, {}};
  if (header_read < data_header_size) return {status::data_file_cut_short, path};

  table.resize(block_table_entry_size * *block_count);
  if (source.read_at(data_header_size, table.data(), table.size()) < table.size()) {
    return {status::data_file_cut_short, path};
  }
  const block_table offsets{table.data(), *block_count};
  for (std::size_t block = 0; block < offsets.count; ++block) {
    block_place place;
    place.file_offset = static_cast<std::uint32_t>(offsets.offset(block));
    place.file = static_cast<std::uint8_t>(k);
    layout.blocks.push_back(place);
  }
  return {};
}

// Learns the decoded size of every block (into output_start, for now) from
// its header and its tokens' length fields, on the workers. Returns, for
// each data file, the first of its blocks that the file ends before, or the
// block count when there is none; out_of_memory when a worker's window
// could not be had.
std::vector<std::size_t> scan_block_sizes(set_layout& layout, std::size_t file_count, unsigned workers,
                                          bool& out_of_memory) {
  std::vector<std::atomic<std::size_t>> first_cut(file_count);
  for (auto& cut : first_cut) cut = layout.blocks.size();
  std::atomic<bool> no_memory{false};
  const std::size_t chunks = (layout.blocks.size() + blocks_per_scan_chunk - 1) / blocks_per_scan_chunk;
  run_tasks(chunks, workers, [&](std::size_t chunk) {
    const std::size_t begin = chunk * blocks_per_scan_chunk;
    const std::size_t end = std::min(layout.blocks.size(), begin + blocks_per_scan_chunk);
    // A task must not throw: without memory for its window, the set does
    // not open (out_of_memory), and the process goes on.
    std::unique_ptr<block_reader> reader;
    try {
      reader = std::make_unique<block_reader>();
    } catch (const std::bad_alloc&) {
      no_memory = true;
      return;
    }
    for (std::size_t b = begin; b < end; ++b) {
      block_place& place = layout.blocks[b];
      reader->use(*layout.sources[place.file], place.file);
      const std::uint64_t at = std::uint64_t{place.file_offset} + block_header_skip;
      const std::uint8_t* header = reader->view(at, block_header_size);
      const block_header head = header ? read_block_header(header) : block_header{0, 0};
      const std::uint8_t* tokens = header ? reader->view(at + block_header_size, token_size * head.token_count)
                                          : nullptr;
      if (tokens == nullptr) {
        std::atomic<std::size_t>& cut = first_cut[place.file];
        std::size_t seen = cut.load(std::memory_order_relaxed);
        while (b < seen && !cut.compare_exchange_weak(seen, b, std::memory_order_relaxed)) {
        }
        // This file's later blocks in the chunk cannot come first.
        while (b + 1 < end && layout.blocks[b + 1].file == place.file) ++b;
        continue;
      }
      place.token_count = static_cast<std::uint16_t>(head.token_count);
      place.output_start = decoded_block_size(tokens, head.token_count);
    }
  });
  out_of_memory = no_memory;
  std::vector<std::size_t> cuts;
  for (const auto& cut : first_cut) cuts.push_back(cut.load());
  return cuts;
}

// Turns the sizes into places in the output, and gives each live entry its
// range.
void place_blocks(set_layout& layout, std::size_t file_count) {
  std::uint64_t at = layout.directory_page.size();
  std::size_t block = 0;
  for (std::size_t k = 0; k < file_count; ++k) {
    entry_range& range = layout.ranges[k];
    range.begin = at;
    for (; block < layout.blocks.size() && layout.blocks[block].file == k; ++block) {
      const std::uint64_t size = layout.blocks[block].output_start;
      layout.most_tokens = std::max<std::uint32_t>(layout.most_tokens, layout.blocks[block].token_count);
      layout.blocks[block].output_start = at;
      at += size;
    }
    range.end = at;
  }
  layout.size = at;
}

}  // namespace

std::size_t set_layout::block_at(std::uint64_t offset) const {
  const auto after = std::upper_bound(blocks.begin(), blocks.end(), offset,
                                      [](std::uint64_t o, const block_place& place) { return o < place.output_start; });
  return static_cast<std::size_t>(after - blocks.begin()) - 1;
}

outcome open_set_layout(const std::string& index_path, reader_workers& workers, set_layout& layout,
                        std::vector<outcome>* each_file) {
  index_contents index;
  if (outcome read = read_index(index_path, index); !read.ok()) return read;
  if (!index.table_allocated) return {status::out_of_memory, {}};
  if (index.ends_inside_records) return {status::index_cut_short, index_path};
  layout.entries = std::move(index.entries);
  layout.index_modified = {index.modified.seconds, index.modified.nanoseconds};

  data_directory directory(dir_of_path(index_path));
  live_data_files files(layout.entries, directory);
  layout.directory_page = build_directory_page(layout.entries, static_cast<unsigned>(files.count()));
  // The live files point into layout.entries: each one's place there is its
  // number in the index.
  for (std::size_t k = 0; k < files.count(); ++k) {
    layout.ranges.push_back({static_cast<std::size_t>(&files.entry(k) - layout.entries.data()), 0, 0});
  }

  // The files open in order, up to the first that fails (every one for a
  // survey); a block cut short in a file before it comes first in the
  // output, so it is the failure.
  std::vector<outcome> opened;
  std::vector<std::uint8_t> table;
  for (std::size_t k = 0; k < files.count() && (each_file != nullptr || opened.empty() || opened.back().ok()); ++k) {
    opened.push_back(add_data_file(files, k, layout, table));
  }
  bool out_of_memory = false;
  const std::vector<std::size_t> cuts = scan_block_sizes(layout, opened.size(), workers.count(), out_of_memory);
  if (out_of_memory) {
    // A cut that the scan met still comes before what it could not scan.
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      if (cuts[k] < layout.blocks.size()) return {status::data_file_cut_short, layout.paths[k]};
    }
    return {status::out_of_memory, {}};
  }
  outcome first_failure;
  for (std::size_t k = 0; k < opened.size(); ++k) {
    outcome own = cuts[k] < layout.blocks.size() ? outcome{status::data_file_cut_short, layout.paths[k]}
                                                 : std::move(opened[k]);
    if (first_failure.ok()) first_failure = own;
    if (each_file != nullptr) each_file->push_back(std::move(own));
  }
  if (!first_failure.ok() && each_file == nullptr) return first_failure;
  place_blocks(layout, files.count());
  return first_failure;
}

}  // namespace honmon
