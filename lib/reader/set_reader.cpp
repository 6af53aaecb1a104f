// The reader: the set's layout, a cache of decoded blocks, and the workers
// that decode ahead of reads that advance in order.

#include <honmon/reader.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "batch/worker_count.hpp"
#include "convert/index_reader.hpp"
#include "format/block_decoder_choice.hpp"
#include "format/data_header.hpp"
#include "reader/block_cache.hpp"
#include "reader/set_layout.hpp"
#include "reader/token_buffers.hpp"

namespace honmon {

namespace {

// A read that starts this close to where the last one ended counts as
// reading in order: reads of several threads (a mount's, say) arrive a
// little out of order.
constexpr std::uint64_t in_order_slack = std::uint64_t{1} << 20;

}  // namespace

struct set_reader::state {
  state(const reader_options& options, unsigned worker_count)
      : cache(options.cache_bytes), decode(internal::chosen_block_decoder()),
        ahead_bytes(options.cache_bytes / 4), workers(worker_count) {}

  block_ptr block(std::size_t b, outcome& failure);
  block_ptr decode_at(std::size_t b, outcome& failure);
  void read_ahead(std::size_t last_block);
  void decode_ahead(std::size_t b);

  set_layout layout;
  block_cache cache;
  token_buffers tokens;
  block_decoder_fn decode;
  std::uint64_t ahead_bytes;                    // how far ahead, in output bytes
  std::atomic<std::uint64_t> last_end{0};       // where the latest read ended
  std::atomic<std::size_t> ahead_through{0};    // the last block handed to a worker
  reader_workers workers;                       // last: its threads stop first
};

// Reads the block's header and tokens with one positional read, and checks
// them against what the scan saw: a file that has changed since fails.
block_ptr set_reader::state::decode_at(std::size_t b, outcome& failure) {
  const block_place& place = layout.blocks[b];
  const std::string& path = layout.paths[place.file];
  const std::size_t wanted = block_header_size + token_size * std::size_t{place.token_count};
  token_buffers::lease input = tokens.take();
  if (!input) {
    failure = {status::out_of_memory, {}};
    return nullptr;
  }
  const std::size_t got = layout.sources[place.file]->read_at(std::uint64_t{place.file_offset} + block_header_skip,
                                                              input.bytes(), wanted);
  const block_header head = read_block_header(input.bytes());
  if (got < wanted || head.token_count != place.token_count) {
    failure = {status::data_file_cut_short, path};
    return nullptr;
  }
  auto decoded = std::make_shared<decoded_block>();
  decoded->capacity = block_buffer_size(place.token_count);
  decoded->buffer.reset(new (std::nothrow) std::uint8_t[decoded->capacity]);
  if (!decoded->buffer) {
    failure = {status::out_of_memory, {}};
    return nullptr;
  }
  decoded->size = decode({input.bytes() + block_header_size, head.token_count, head.fill}, decoded->buffer.get());
  if (decoded->size != layout.block_end(b) - place.output_start) {
    failure = {status::data_file_cut_short, path};
    return nullptr;
  }
  return decoded;
}

// From the cache, or decoded here (waiting while a worker decodes it).
block_ptr set_reader::state::block(std::size_t b, outcome& failure) {
  if (block_ptr kept = cache.find_or_claim(b)) return kept;
  block_ptr decoded;
  try {
    decoded = decode_at(b, failure);
  } catch (const std::bad_alloc&) {
    failure = {status::out_of_memory, {}};
  }
  if (decoded) {
    cache.keep(b, decoded);
  } else {
    cache.drop(b);
  }
  return decoded;
}

void set_reader::state::decode_ahead(std::size_t b) {
  outcome ignored;  // the read that needs it meets the failure again
  block_ptr decoded;
  try {
    decoded = decode_at(b, ignored);
  } catch (const std::bad_alloc&) {
  }
  if (decoded) {
    cache.keep(b, std::move(decoded));
  } else {
    cache.drop(b);
  }
}

// Hands the blocks after `last_block` to the workers, up to ahead_bytes past
// it, each once however many reads ask.
void set_reader::state::read_ahead(std::size_t last_block) {
  const std::size_t count = layout.blocks.size();
  std::size_t from = ahead_through.load(std::memory_order_relaxed);
  const std::uint64_t limit = layout.block_end(last_block) + ahead_bytes;
  // Behind the reads, or so far ahead that the reads jumped back: start anew
  // after the block just read.
  if (from <= last_block || from >= count || layout.blocks[from].output_start > limit) from = last_block;
  std::size_t b = from + 1;
  for (; b < count && layout.blocks[b].output_start < limit; ++b) {
    if (!cache.try_claim(b)) continue;
    if (!workers.post([this, b] { decode_ahead(b); })) {
      cache.drop(b);
      break;
    }
  }
  if (b - 1 > from) ahead_through.store(b - 1, std::memory_order_relaxed);
}

set_reader::set_reader(std::unique_ptr<state> opened) : state_(std::move(opened)) {}
set_reader::~set_reader() = default;

outcome set_reader::open(const std::string& index_path, std::unique_ptr<set_reader>& reader,
                         const reader_options& options) noexcept {
  try {
    const unsigned workers = options.workers == 0 ? default_decoding_workers() : options.workers;
    auto opened = std::make_unique<state>(options, workers);
    if (outcome result = open_set_layout(index_path, opened->workers, opened->layout); !result.ok()) return result;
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

outcome set_reader::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& bytes_read) const
    noexcept {
  state& s = *state_;
  const set_layout& layout = s.layout;
  bytes_read = 0;
  if (offset >= layout.size || buffer.empty()) return {};
  const std::uint64_t end = offset + std::min<std::uint64_t>(buffer.size(), layout.size - offset);
  const bool in_order = offset + in_order_slack >= s.last_end.load(std::memory_order_relaxed) &&
                        offset <= s.last_end.load(std::memory_order_relaxed) + in_order_slack;

  std::uint64_t at = offset;
  if (at < layout.directory_page.size()) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end, layout.directory_page.size()) - at);
    std::memcpy(buffer.data(), layout.directory_page.data() + at, n);
    at += n;
  }
  if (at == end) {
    bytes_read = static_cast<std::size_t>(end - offset);
    s.last_end.store(end, std::memory_order_relaxed);
    return {};
  }
  outcome failure;
  try {
    std::size_t b = layout.block_at(at);
    for (; at < end; ++b) {
      const std::uint64_t block_start = layout.blocks[b].output_start;
      const std::uint64_t block_end = layout.block_end(b);
      if (block_end <= at) continue;  // an empty block
      const block_ptr decoded = s.block(b, failure);
      if (!decoded) break;
      const std::uint64_t upto = std::min(end, block_end);
      std::memcpy(buffer.data() + (at - offset), decoded->bytes() + (at - block_start),
                  static_cast<std::size_t>(upto - at));
      at = upto;
    }
    if (in_order && failure.ok()) s.read_ahead(b - 1);
  } catch (const std::bad_alloc&) {
    failure = {status::out_of_memory, {}};
  }
  bytes_read = static_cast<std::size_t>(at - offset);
  s.last_end.store(at, std::memory_order_relaxed);
  return failure;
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
