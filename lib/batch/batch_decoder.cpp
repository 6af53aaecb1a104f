#include "batch/batch_decoder.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "format/big_endian.hpp"

namespace honmon {

batch_decoder::batch_decoder(output_sink& output, ordered_turns& turns, block_decoder_fn decode,
                             std::size_t batch_target, set_observer* observer)
    : output_(output), turns_(turns), decode_(decode), observer_(observer), capacity_(0),
      batch_target_(batch_target) {
  pieces_.reserve(most_blocks_per_batch);
}

void batch_decoder::run(set_dispenser& items, help_wanted call_for_help, void* context) {
  while (auto item = items.next(reader_)) {
    if (item->more_batches && call_for_help != nullptr) call_for_help(context);
    worker_end end;
    try {
      end = decode_item(*item, items);
    } catch (const std::bad_alloc&) {
      // Memory for a failure's own words ran out: the item fails in its
      // turn all the same, after the bytes ahead of it.
      end = fail(*item, {status::out_of_memory, {}});
    }
    if (end != worker_end::completed) return;
  }
}

worker_end batch_decoder::decode_item(set_item& item, set_dispenser& items) {
  holds_turn_ = false;
  if (item.reopen) {
    // At its turn every earlier file has closed: open it again now.
    if (const worker_end end = take_turn(item); end != worker_end::completed) return end;
    set_item reopened = items.reopen(*item.reopen, item.sequence, reader_);
    holds_turn_ = false;  // the reopened item names its file in this same turn
    return finish_empty_item(reopened);
  }
  if (!item.file || !item.failure.ok() || item.first_block == item.end_block) return finish_empty_item(item);
  return decode_blocks(item);
}

// A file that did not open, failed to show its blocks, or has none: only
// its name, its failure, or nothing, in its turn.
worker_end batch_decoder::finish_empty_item(set_item& item) {
  if (const worker_end end = take_turn(item); end != worker_end::completed) return end;
  if (!item.failure.ok()) {
    failure_ = std::move(item.failure);
    turns_.stop();
    return worker_end::failed;
  }
  pass_turn(item);
  return worker_end::completed;
}

worker_end batch_decoder::decode_blocks(set_item& item) {
  const block_table& table = item.file->table;
  reader_.use(*item.file->source, item.file->number);
  // A whole batch and one more block like the file's first fit, so that a
  // batch goes out in one append (or the whole file, when it is smaller);
  // without the memory it goes in pieces.
  const std::size_t first = item.file->first_block_bytes;
  if (const std::size_t wanted = std::min(batch_target_ + first, table.count * first); capacity_ < wanted) {
    // In steps, so that files whose first blocks differ a little share one.
    constexpr std::size_t step = std::size_t{256} << 10;
    (void)grow((wanted + step - 1) / step * step);
  }
  std::size_t batch_bytes = 0;
  for (std::size_t block = item.first_block; block < item.end_block; ++block) {
    const std::uint64_t start = table.offset(block) + block_header_skip;
    const std::uint8_t* header = reader_.view(start, block_header_size);
    if (header == nullptr) return fail(item, {status::data_file_cut_short, item.file->path});
    const block_view view{nullptr, load_be16(header), header[2]};
    const std::uint8_t* tokens = reader_.view(start + block_header_size, token_size * view.token_count);
    if (tokens == nullptr) return fail(item, {status::data_file_cut_short, item.file->path});

    // A batch that outgrows the buffer is appended in pieces while the worker
    // holds the turn; a block larger than the whole buffer grows it.
    const std::size_t needed = block_buffer_size(view.token_count);
    if (used_ + needed > capacity_ && used_ > 0) {
      if (const worker_end end = append_pending(item); end != worker_end::completed) return end;
    }
    if (needed > capacity_ && !grow(needed)) return fail(item, {status::out_of_memory, {}});

    std::uint8_t* const at = buffer_.get() + used_;
    const std::size_t produced = decode_({tokens, view.token_count, view.fill}, at);
    if (produced != 0) pieces_.push_back({at + window_size, produced});
    used_ += window_size + produced;
    batch_bytes += window_size + produced;
  }
  if (const worker_end end = append_pending(item); end != worker_end::completed) return end;
  item.file->bytes_per_block.store(batch_bytes / (item.end_block - item.first_block), std::memory_order_relaxed);
  pass_turn(item);
  return worker_end::completed;
}

// Waits for the item's turn; the first turn of a file names it.
worker_end batch_decoder::take_turn(const set_item& item) {
  if (holds_turn_) return worker_end::completed;
  if (!turns_.wait_for(item.sequence)) return worker_end::stopped;
  holds_turn_ = true;
  if (item.opens_file && item.file && observer_ != nullptr && !observer_->data_file_opened(item.file->path)) {
    failure_ = {status::stopped, {}};
    turns_.stop();
    return worker_end::failed;
  }
  return worker_end::completed;
}

// The file is let go before the turn passes: when the turn of a later file
// comes, every file before it has closed.
void batch_decoder::pass_turn(set_item& item) {
  const std::uint32_t sequence = item.sequence;
  item.file.reset();
  turns_.pass_after(sequence);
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
worker_end batch_decoder::append_pending(const set_item& item) {
  if (const worker_end end = take_turn(item); end != worker_end::completed) return end;
  const bool written = pieces_.empty() || output_.append(pieces_);
  pieces_.clear();
  used_ = 0;
  if (!written) {
    failure_ = {status::write_failed, {}};
    turns_.stop();
    return worker_end::failed;
  }
  return worker_end::completed;
}

// The blocks of the batch before the failing one still reach the output.
worker_end batch_decoder::fail(const set_item& item, outcome what) {
  if (const worker_end end = append_pending(item); end != worker_end::completed) return end;
  failure_ = std::move(what);
  turns_.stop();
  return worker_end::failed;
}

}  // namespace honmon
