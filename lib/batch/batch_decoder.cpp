#include "batch/batch_decoder.hpp"

#include <new>

namespace honmon {

batch_decoder::batch_decoder(const data_source& source, output_sink& output, ordered_turns& turns,
                             block_decoder_fn decode, std::size_t buffer_size)
    : reader_(source), output_(output), turns_(turns), decode_(decode),
      buffer_(new std::uint8_t[buffer_size]), capacity_(buffer_size) {
  pieces_.reserve(most_blocks_per_batch);
}

batch_decoder::batch_decoder(block_reader&& reader, output_sink& output, ordered_turns& turns,
                             block_decoder_fn decode, std::size_t buffer_size)
    : reader_(std::move(reader)), output_(output), turns_(turns), decode_(decode),
      buffer_(new std::uint8_t[buffer_size]), capacity_(buffer_size) {
  pieces_.reserve(most_blocks_per_batch);
}

void batch_decoder::decode_batches(const block_table& table, batch_dispenser& batches) {
  while (auto batch = batches.next()) {
    std::size_t batch_bytes = 0;
    if (decode_batch(table, *batch, batch_bytes) != worker_end::completed) return;
    batches.observe(batch->end_block - batch->first_block, batch_bytes);
  }
}

worker_end batch_decoder::decode_batch(const block_table& table, const batch_dispenser::batch& batch,
                                   std::size_t& batch_bytes) {
  holds_turn_ = false;
  for (std::size_t block = batch.first_block; block < batch.end_block; ++block) {
    const std::uint64_t start = table.offset(block) + block_header_skip;
    const std::uint8_t* header = reader_.view(start, block_header_size);
    if (header == nullptr) return fail(batch.sequence, status::data_file_cut_short);
    const block_view view{nullptr, load_be16(header), header[2]};
    const std::uint8_t* tokens = reader_.view(start + block_header_size, token_size * view.token_count);
    if (tokens == nullptr) return fail(batch.sequence, status::data_file_cut_short);

    // A batch that outgrows the buffer is appended in pieces while the worker
    // holds the turn; a block larger than the whole buffer grows it.
    const std::size_t needed = block_buffer_size(view.token_count);
    if (used_ + needed > capacity_ && used_ > 0) {
      const worker_end end = append_pending(batch.sequence);
      if (end != worker_end::completed) return end;
    }
    if (needed > capacity_ && !grow(needed)) return fail(batch.sequence, status::out_of_memory);

    std::uint8_t* const at = buffer_.get() + used_;
    const std::size_t produced = decode_({tokens, view.token_count, view.fill}, at);
    if (produced != 0) pieces_.push_back({at + window_size, produced});
    used_ += window_size + produced;
    batch_bytes += window_size + produced;
  }
  const worker_end end = append_pending(batch.sequence);
  if (end == worker_end::completed) turns_.pass_after(batch.sequence);
  return end;
}

// Only while the buffer holds nothing waiting to be appended. A failed
// allocation is a value: an exception would end the process from a worker
// thread.
bool batch_decoder::grow(std::size_t size) {
  std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[size]);
  if (!larger) return false;
  buffer_ = std::move(larger);
  capacity_ = size;
  return true;
}

// Appends what the batch has decoded so far, first waiting for its turn.
worker_end batch_decoder::append_pending(std::size_t sequence) {
  if (!holds_turn_) {
    if (!turns_.wait_for(sequence)) return worker_end::stopped;
    holds_turn_ = true;
  }
  const bool written = pieces_.empty() || output_.append(pieces_);
  pieces_.clear();
  used_ = 0;
  if (!written) {
    failure_ = status::write_failed;
    turns_.stop();
    return worker_end::failed;
  }
  return worker_end::completed;
}

// The blocks of the batch before the failing one still reach the output.
worker_end batch_decoder::fail(std::size_t sequence, status code) {
  const worker_end end = append_pending(sequence);
  if (end != worker_end::completed) return end;
  failure_ = code;
  turns_.stop();
  return worker_end::failed;
}

}  // namespace honmon
