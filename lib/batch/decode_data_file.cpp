#include <honmon/honmon.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "batch/batch_decoder.hpp"
#include "batch/batch_dispenser.hpp"
#include "batch/ordered_turns.hpp"
#include "batch/worker_count.hpp"
#include "format/big_endian.hpp"
#include "format/data_header.hpp"
#include "platform/platform.hpp"

namespace honmon {

namespace {

// A batch is the unit of work of one worker and of one turn at the output:
// about a megabyte, so that handing the turn on costs little beside the
// append.
constexpr std::size_t batch_target_bytes = std::size_t{1} << 20;

// The blocks of a data file are usually alike: the first one's largest
// output sizes the first batches.
std::size_t first_block_bound(block_reader& reader, const block_table& table) {
  const std::uint8_t* header = reader.view(table.offset(0) + block_header_skip, block_header_size);
  if (header == nullptr) return block_buffer_size(max_block_tokens);
  return block_buffer_size(load_be16(header));
}

status first_failure(const std::vector<std::unique_ptr<batch_decoder>>& workers) {
  for (const auto& worker : workers) {
    if (worker->failure() != status::ok) return worker->failure();
  }
  return status::ok;
}

// Holds the started workers until every one has started, so that a failure
// to start one leaves nothing decoded or appended.
class start_gate {
 public:
  // `waiters`: whether any thread may be waiting, which a file of one
  // worker never has.
  void open(bool go, bool waiters) {
    state_.store(go ? opened : abandoned, std::memory_order_release);
    if (waiters) platform::wake_word(state_);
  }
  bool wait() {
    std::uint32_t now;
    while ((now = state_.load(std::memory_order_acquire)) == closed) platform::wait_on_word(state_, closed);
    return now == opened;
  }

 private:
  enum : std::uint32_t { closed, opened, abandoned };
  std::atomic<std::uint32_t> state_{closed};
};

// Starts the other workers' threads. Thread starts that fail leave fewer
// workers, down to this thread alone; none of them has decoded anything.
class worker_threads {
 public:
  worker_threads() = default;
  worker_threads(const worker_threads&) = delete;
  worker_threads& operator=(const worker_threads&) = delete;
  ~worker_threads() { join(); }

  template <typename Work>
  std::size_t start(std::size_t wanted, Work work) {
    try {
      threads_.reserve(wanted);
      for (std::size_t w = 0; w < wanted; ++w) threads_.emplace_back(work, w + 1);
    } catch (const std::exception&) {
      // std::system_error from the thread start, or std::bad_alloc.
    }
    return threads_.size();
  }
  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

// `first_reader` has read the start of the file; the first worker goes on
// with it.
status decode_blocks(const data_source& source, block_reader&& first_reader, output_sink& output,
                     const block_table& table, const decode_options& options) {
  const std::size_t bound = first_block_bound(first_reader, table);
  batch_dispenser batches(table.count, batch_target_bytes, most_blocks_per_batch, bound);
  ordered_turns turns;
  std::vector<std::unique_ptr<batch_decoder>> workers;
  const unsigned wanted = options.workers == 0 ? default_decoding_workers() : options.workers;
  const auto worker_count = static_cast<unsigned>(std::clamp<std::size_t>(wanted, 1, table.count));
  const block_decoder_fn decode = options.block_decoder ? options.block_decoder : decode_block;
  // A batch's target and a block like the first, or the whole file when it
  // is smaller than that: a batch is appended in one turn.
  const std::size_t buffer_size = std::min(batch_target_bytes + bound, table.count * bound);
  try {
    workers.reserve(worker_count);
    workers.push_back(std::make_unique<batch_decoder>(std::move(first_reader), output, turns, decode, buffer_size));
    for (unsigned w = 1; w < worker_count; ++w) {
      workers.push_back(std::make_unique<batch_decoder>(source, output, turns, decode, buffer_size));
    }
  } catch (const std::bad_alloc&) {
    if (workers.empty()) return status::out_of_memory;  // fewer workers otherwise
  }

  start_gate gate;
  worker_threads threads;
  const std::size_t started = threads.start(workers.size() - 1, [&](std::size_t w) {
    if (gate.wait()) workers[w]->decode_batches(table, batches);
  });
  if (started + 1 < workers.size()) {
    // Fewer threads than workers: those that started leave at once, and the
    // rest is decoded by the workers that have a thread.
    gate.open(false, started > 0);
    threads.join();
    workers.resize(1);
  }
  gate.open(true, workers.size() > 1);
  workers[0]->decode_batches(table, batches);
  threads.join();
  return first_failure(workers);
}

}  // namespace

// One read at the start of the file serves the header, the block table and,
// for a small file, every block: a small data file costs one read.
status decode_data_file(const data_source& source, output_sink& output, const decode_options& options) noexcept {
  try {
    block_reader reader(source);
    std::size_t header_read = 0;
    const std::uint8_t* header = reader.view_up_to(0, data_header_size, header_read);
    const auto block_count = read_data_header(std::span(header, header_read));
    if (!block_count) return status::not_data_file;
    if (header_read < data_header_size) return status::data_file_cut_short;
    if (*block_count == 0) return status::ok;

    // The table is kept apart: the reader's window moves on.
    const std::size_t table_bytes = block_table_entry_size * *block_count;
    const std::uint8_t* table = reader.view(data_header_size, table_bytes);
    if (table == nullptr) return status::data_file_cut_short;
    std::unique_ptr<std::uint8_t[]> entries(new (std::nothrow) std::uint8_t[table_bytes]);
    if (!entries) return status::out_of_memory;
    std::memcpy(entries.get(), table, table_bytes);
    return decode_blocks(source, std::move(reader), output, {entries.get(), *block_count}, options);
  } catch (const std::bad_alloc&) {
    return status::out_of_memory;
  }
}

}  // namespace honmon
