#include "formats/data_file.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/big_endian.hpp"
#include "formats/block_reader.hpp"
#include "formats/ordered_turns.hpp"
#include "formats/run_dispenser.hpp"

namespace honmon {

namespace {

constexpr char data_magic[8] = {'S', 'S', 'E', 'D', 'D', 'A', 'T', 'A'};
constexpr std::size_t magic_size = sizeof data_magic;
constexpr std::size_t block_count_offset = 22;
constexpr std::size_t block_header_skip = 2;  // two bytes before the token count
constexpr std::size_t block_header_size = 3;  // token count and fill byte

// A run is the unit of work of one worker and of one gathered append: a few
// megabytes, so that handing the turn on costs little beside the append.
constexpr std::size_t run_target_bytes = std::size_t{2} << 20;
constexpr std::size_t most_blocks_per_run = 64;
// A run that outgrows its worker's buffer is appended in pieces while the
// worker holds the turn, and a block larger than the whole buffer grows it.

struct block_table {
  const std::uint8_t* entries;
  std::size_t count;
  std::uint64_t offset(std::size_t block) const { return load_be32(entries + 4 * block); }
};

// The blocks of a data file are usually alike: the first one's largest
// output sizes the first runs.
std::size_t first_block_bound(const data_source& source, const block_table& table) {
  std::uint8_t header[block_header_size];
  const std::uint64_t start = table.offset(0) + block_header_skip;
  if (source.read_at(start, header, sizeof header) < sizeof header) return run_target_bytes;
  return block_buffer_size(load_be16(header));
}

enum class worker_end { completed, failed, stopped };

// One worker: decodes the runs it is handed into its own buffer and appends
// each when its turn in block order comes.
class run_decoder {
 public:
  run_decoder(const data_source& source, output_sink& output, ordered_turns& turns,
              block_decoder_fn decode, std::size_t buffer_size)
      : reader_(source), output_(output), turns_(turns), decode_(decode),
        buffer_(new std::uint8_t[buffer_size]), capacity_(buffer_size) {
    pieces_.reserve(most_blocks_per_run);
  }

  void decode_runs(const block_table& table, run_dispenser& runs) {
    while (auto run = runs.next()) {
      std::size_t buffer_used = 0;
      if (decode_run(table, *run, buffer_used) != worker_end::completed) return;
      runs.observe(run->end_block - run->first_block, buffer_used);
    }
  }

  decode_status failure() const { return failure_; }

 private:
  worker_end decode_run(const block_table& table, const run_dispenser::run& run,
                        std::size_t& buffer_used) {
    holds_turn_ = false;
    for (std::size_t block = run.first_block; block < run.end_block; ++block) {
      const std::uint64_t start = table.offset(block) + block_header_skip;
      const std::uint8_t* header = reader_.view(start, block_header_size);
      if (header == nullptr) return fail(run.sequence, decode_status::truncated);
      const block_view view{nullptr, load_be16(header), header[2]};
      const std::size_t token_bytes = token_size * view.token_count;
      const std::uint8_t* tokens = reader_.view(start + block_header_size, token_bytes);
      if (tokens == nullptr) return fail(run.sequence, decode_status::truncated);

      const std::size_t needed = block_buffer_size(view.token_count);
      if (used_ + needed > capacity_ && used_ > 0) {
        const worker_end end = append_pending(run.sequence);
        if (end != worker_end::completed) return end;
      }
      if (needed > capacity_ && !grow(needed)) return fail(run.sequence, decode_status::no_memory);
      std::uint8_t* const at = buffer_.get() + used_;
      const std::size_t produced = decode_({tokens, view.token_count, view.fill}, at);
      if (produced != 0) pieces_.push_back({at + window_size, produced});
      used_ += window_size + produced;
      buffer_used += window_size + produced;
    }
    const worker_end end = append_pending(run.sequence);
    if (end == worker_end::completed) turns_.pass_after(run.sequence);
    return end;
  }

  // Only while the buffer holds nothing waiting to be appended. Workers
  // report a failed allocation as a value: an exception would end the
  // process from a worker thread.
  bool grow(std::size_t size) {
    std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[size]);
    if (!larger) return false;
    buffer_ = std::move(larger);
    capacity_ = size;
    return true;
  }

  // Appends what the run has decoded so far, first waiting for its turn.
  worker_end append_pending(std::size_t sequence) {
    if (!holds_turn_) {
      if (!turns_.wait_for(sequence)) return worker_end::stopped;
      holds_turn_ = true;
    }
    const bool written = pieces_.empty() || output_.append(pieces_);
    pieces_.clear();
    used_ = 0;
    if (!written) {
      failure_ = decode_status::write_failed;
      turns_.stop();
      return worker_end::failed;
    }
    return worker_end::completed;
  }

  // The blocks of the run before the failing one still reach the output.
  worker_end fail(std::size_t sequence, decode_status status) {
    const worker_end end = append_pending(sequence);
    if (end != worker_end::completed) return end;
    failure_ = status;
    turns_.stop();
    return worker_end::failed;
  }

  block_reader reader_;
  output_sink& output_;
  ordered_turns& turns_;
  block_decoder_fn decode_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::vector<byte_span> pieces_;
  std::size_t used_ = 0;
  bool holds_turn_ = false;
  decode_status failure_ = decode_status::ok;
};

decode_status first_failure(const std::vector<std::unique_ptr<run_decoder>>& workers) {
  for (const auto& worker : workers) {
    if (worker->failure() != decode_status::ok) return worker->failure();
  }
  return decode_status::ok;
}

// Holds the started workers until every one has started, so that a failure
// to start one leaves nothing decoded or appended.
class start_gate {
 public:
  void open(bool go) {
    state_.store(go ? opened : abandoned);
    state_.notify_all();
  }
  bool wait() {
    state_.wait(closed);
    return state_.load() == opened;
  }

 private:
  enum : int { closed, opened, abandoned };
  std::atomic<int> state_{closed};
};

decode_status decode_blocks(const data_source& source, output_sink& output,
                            const block_table& table, const decode_options& options) {
  const std::size_t bound = first_block_bound(source, table);
  run_dispenser runs(table.count, run_target_bytes, most_blocks_per_run, bound);
  ordered_turns turns;
  std::vector<std::unique_ptr<run_decoder>> workers;
  const auto worker_count = static_cast<unsigned>(std::clamp<std::size_t>(options.workers, 1, table.count));
  // A run's target and a block like the first, or the whole file when it
  // is smaller than that.
  const std::size_t buffer_size = std::min(run_target_bytes + bound, table.count * bound);
  try {
    for (unsigned w = 0; w < worker_count; ++w) {
      workers.push_back(std::make_unique<run_decoder>(source, output, turns, options.decode, buffer_size));
    }
  } catch (const std::bad_alloc&) {
    if (workers.empty()) return decode_status::no_memory;
  }

  start_gate gate;
  std::vector<std::jthread> threads;
  try {
    for (std::size_t w = 1; w < workers.size(); ++w) {
      threads.emplace_back([&, w] {
        if (gate.wait()) workers[w]->decode_runs(table, runs);
      });
    }
  } catch (const std::system_error&) {
    // Fewer workers than hoped: this thread decodes alone.
    gate.open(false);
    threads.clear();
    workers.resize(1);
  }
  gate.open(true);
  workers[0]->decode_runs(table, runs);
  threads.clear();  // joins
  return first_failure(workers);
}

}  // namespace

decode_status decode_data_file(const data_source& source, output_sink& output,
                               const decode_options& options) {
  std::uint8_t header[data_header_size];
  const std::size_t header_read = source.read_at(0, header, sizeof header);
  if (header_read < magic_size || std::memcmp(header, data_magic, magic_size) != 0) {
    return decode_status::not_data_file;
  }
  if (header_read < data_header_size) return decode_status::truncated;

  const std::size_t block_count = load_be16(header + block_count_offset);
  if (block_count == 0) return decode_status::ok;
  const std::size_t table_bytes = 4 * block_count;
  std::unique_ptr<std::uint8_t[]> entries(new (std::nothrow) std::uint8_t[table_bytes]);
  if (!entries) return decode_status::no_memory;
  if (source.read_at(data_header_size, entries.get(), table_bytes) < table_bytes) {
    return decode_status::truncated;
  }
  return decode_blocks(source, output, {entries.get(), block_count}, options);
}

}  // namespace honmon
