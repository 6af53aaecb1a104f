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

namespace honmon {

namespace {

constexpr char data_magic[8] = {'S', 'S', 'E', 'D', 'D', 'A', 'T', 'A'};
constexpr std::size_t magic_size = sizeof data_magic;
constexpr std::size_t block_count_offset = 22;
constexpr std::size_t block_header_skip = 2;  // two bytes before the token count
constexpr std::size_t block_header_size = 3;  // token count and fill byte

// A run is the unit of work of one worker and of one gathered append: about
// a megabyte of output for blocks of the usual size.
constexpr std::size_t blocks_per_run = 64;
constexpr std::size_t run_target_bytes = std::size_t{1} << 20;
// Room for the target plus one block of the largest kind, so that a run
// always makes progress.
constexpr std::size_t run_buffer_capacity =
    run_target_bytes + block_buffer_size(max_block_tokens);

struct block_table {
  const std::uint8_t* entries;
  std::size_t count;
  std::uint64_t offset(std::size_t block) const { return load_be32(entries + 4 * block); }
};

enum class worker_end { completed, failed, stopped };

// One worker: decodes its runs into its own buffer and appends each run when
// its turn in block order comes.
class run_decoder {
 public:
  run_decoder(const data_source& source, output_sink& output, ordered_turns& turns,
              block_decoder_fn decode)
      : reader_(source), output_(output), turns_(turns), decode_(decode),
        buffer_(new std::uint8_t[run_buffer_capacity]) {
    pieces_.reserve(blocks_per_run);
  }

  worker_end decode_runs(const block_table& table, std::size_t first_run, std::size_t stride) {
    const std::size_t run_count = (table.count + blocks_per_run - 1) / blocks_per_run;
    for (std::size_t run = first_run; run < run_count; run += stride) {
      const worker_end end = decode_run(table, run);
      if (end != worker_end::completed) return end;
    }
    return worker_end::completed;
  }

  decode_status failure() const { return failure_; }

 private:
  worker_end decode_run(const block_table& table, std::size_t run) {
    holds_turn_ = false;
    const std::size_t first = run * blocks_per_run;
    const std::size_t last = std::min(table.count, first + blocks_per_run);
    for (std::size_t block = first; block < last; ++block) {
      const std::uint64_t start = table.offset(block) + block_header_skip;
      const std::uint8_t* header = reader_.view(start, block_header_size);
      if (header == nullptr) return fail(run, decode_status::truncated);
      const block_view view{nullptr, load_be16(header), header[2]};
      const std::size_t token_bytes = token_size * view.token_count;
      const std::uint8_t* tokens = reader_.view(start + block_header_size, token_bytes);
      if (tokens == nullptr) return fail(run, decode_status::truncated);

      if (used_ + block_buffer_size(view.token_count) > run_buffer_capacity) {
        const worker_end end = append_pending(run);
        if (end != worker_end::completed) return end;
      }
      std::uint8_t* const at = buffer_.get() + used_;
      const std::size_t produced = decode_({tokens, view.token_count, view.fill}, at);
      if (produced != 0) pieces_.push_back({at + window_size, produced});
      used_ += window_size + produced;
    }
    const worker_end end = append_pending(run);
    if (end == worker_end::completed) turns_.pass_after(run);
    return end;
  }

  // Appends what the run has decoded so far, first waiting for its turn.
  worker_end append_pending(std::size_t run) {
    if (!holds_turn_) {
      if (!turns_.wait_for(run)) return worker_end::stopped;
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
  worker_end fail(std::size_t run, decode_status status) {
    const worker_end end = append_pending(run);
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

// Decodes the blocks with `worker_count` workers, this thread being the
// first. Returns nothing when the threads could not be started; nothing has
// been appended then.
std::optional<decode_status> decode_in_parallel(const data_source& source, output_sink& output,
                                                const block_table& table,
                                                block_decoder_fn decode, unsigned worker_count) {
  ordered_turns turns(worker_count);
  std::vector<std::unique_ptr<run_decoder>> workers;
  for (unsigned w = 0; w < worker_count; ++w) {
    workers.push_back(std::make_unique<run_decoder>(source, output, turns, decode));
  }
  std::vector<std::jthread> threads;
  try {
    for (unsigned w = 1; w < worker_count; ++w) {
      threads.emplace_back([&, w] { workers[w]->decode_runs(table, w, worker_count); });
    }
  } catch (const std::system_error&) {
    // Run 0 belongs to this thread, so no started worker has appended yet.
    turns.stop();
    return std::nullopt;
  }
  workers[0]->decode_runs(table, 0, worker_count);
  threads.clear();  // joins
  return first_failure(workers);
}

decode_status decode_blocks(const data_source& source, output_sink& output,
                            const block_table& table, const decode_options& options) {
  const std::size_t run_count = (table.count + blocks_per_run - 1) / blocks_per_run;
  const auto worker_count =
      static_cast<unsigned>(std::clamp<std::size_t>(options.workers, 1, run_count));
  try {
    if (worker_count > 1) {
      if (auto status = decode_in_parallel(source, output, table, options.decode, worker_count)) {
        return *status;
      }
    }
    ordered_turns turns(1);
    run_decoder worker(source, output, turns, options.decode);
    worker.decode_runs(table, 0, 1);
    return worker.failure();
  } catch (const std::bad_alloc&) {
    return decode_status::no_memory;
  }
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
