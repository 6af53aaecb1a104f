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
#include "formats/ordered_turns.hpp"
#include "formats/run_decoder.hpp"
#include "formats/run_dispenser.hpp"

namespace honmon {

namespace {

constexpr char data_magic[8] = {'S', 'S', 'E', 'D', 'D', 'A', 'T', 'A'};
constexpr std::size_t magic_size = sizeof data_magic;
constexpr std::size_t block_count_offset = 22;

// A run is the unit of work of one worker and of one gathered append: a few
// megabytes, so that handing the turn on costs little beside the append.
constexpr std::size_t run_target_bytes = std::size_t{2} << 20;

// The blocks of a data file are usually alike: the first one's largest
// output sizes the first runs.
std::size_t first_block_bound(const data_source& source, const block_table& table) {
  std::uint8_t header[block_header_size];
  const std::uint64_t start = table.offset(0) + block_header_skip;
  if (source.read_at(start, header, sizeof header) < sizeof header) return run_target_bytes;
  return block_buffer_size(load_be16(header));
}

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
