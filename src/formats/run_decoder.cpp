#include "formats/run_decoder.hpp"

#include <new>

namespace honmon {

run_decoder::run_decoder(const data_source& source, output_sink& output, ordered_turns& turns,
                         block_decoder_fn decode, std::size_t buffer_size)
    : reader_(source), output_(output), turns_(turns), decode_(decode),
      buffer_(new std::uint8_t[buffer_size]), capacity_(buffer_size) {
  pieces_.reserve(most_blocks_per_run);
}

void run_decoder::decode_runs(const block_table& table, run_dispenser& runs) {
  while (auto run = runs.next()) {
    std::size_t run_bytes = 0;
    if (decode_run(table, *run, run_bytes) != worker_end::completed) return;
    runs.observe(run->end_block - run->first_block, run_bytes);
  }
}

worker_end run_decoder::decode_run(const block_table& table, const run_dispenser::run& run,
                                   std::size_t& run_bytes) {
  holds_turn_ = false;
  for (std::size_t block = run.first_block; block < run.end_block; ++block) {
    const std::uint64_t start = table.offset(block) + block_header_skip;
    const std::uint8_t* header = reader_.view(start, block_header_size);
    if (header == nullptr) return fail(run.sequence, decode_status::truncated);
    const block_view view{nullptr, load_be16(header), header[2]};
    const std::uint8_t* tokens = reader_.view(start + block_header_size, token_size * view.token_count);
    if (tokens == nullptr) return fail(run.sequence, decode_status::truncated);

    // A run that outgrows the buffer is appended in pieces while the worker
    // holds the turn; a block larger than the whole buffer grows it.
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
    run_bytes += window_size + produced;
  }
  const worker_end end = append_pending(run.sequence);
  if (end == worker_end::completed) turns_.pass_after(run.sequence);
  return end;
}

// Only while the buffer holds nothing waiting to be appended. A failed
// allocation is a value: an exception would end the process from a worker
// thread.
bool run_decoder::grow(std::size_t size) {
  std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[size]);
  if (!larger) return false;
  buffer_ = std::move(larger);
  capacity_ = size;
  return true;
}

// Appends what the run has decoded so far, first waiting for its turn.
worker_end run_decoder::append_pending(std::size_t sequence) {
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
worker_end run_decoder::fail(std::size_t sequence, decode_status status) {
  const worker_end end = append_pending(sequence);
  if (end != worker_end::completed) return end;
  failure_ = status;
  turns_.stop();
  return worker_end::failed;
}

}  // namespace honmon
