#include "batch/batch_decoder.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "batch/batch_ring.hpp"
#include "format/data_header.hpp"

namespace honmon {

bool grow_slot_buffer(batch_slot& slot, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[size]);
  if (!larger) return false;
  slot.buffer = std::move(larger);
  slot.capacity = size;
  return true;
}

// A whole batch and one more block like the file's first fit, so that a
// batch goes to the writer in one piece (or the whole file, when it is
// smaller); without the memory it goes in parts.
std::size_t batch_decoder::wanted_capacity(const block_batch& batch, std::size_t batch_target) {
  const std::size_t first = batch.file->first_block_bytes;
  const std::size_t wanted = std::min(batch_target + first, batch.file->table.count * first);
  // In steps, so that files whose first blocks differ a little share one.
  constexpr std::size_t step = std::size_t{256} << 10;
  return (wanted + step - 1) / step * step;
}

void batch_decoder::reserve(batch_slot& slot, const block_batch& batch, std::size_t batch_target) {
  const std::size_t wanted = wanted_capacity(batch, batch_target);
  if (slot.capacity < wanted) (void)grow_slot_buffer(slot, wanted);
}

// Where the batch's blocks end in the file, when the next block follows
// them; otherwise the reads are not bounded.
std::uint64_t batch_decoder::input_end(const block_batch& batch) {
  const block_table& table = batch.file->table;
  if (batch.end_block == table.count || table.offset(batch.end_block) <= table.offset(batch.end_block - 1)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return table.offset(batch.end_block);
}

void batch_decoder::decode(batch_slot& slot, block_reader& reader, part_handler& parts) const {
  auto& batch = std::get<block_batch>(slot.item.what);
  file_job& file = *batch.file;
  const block_table& table = file.table;
  reader.use(*file.source, file.number, input_end(batch));
  reserve(slot, batch, batch_target_);

  std::size_t batch_bytes = 0;
  for (std::size_t block = batch.first_block; block < batch.end_block; ++block) {
    const std::uint64_t start = table.offset(block) + block_header_skip;
    const std::uint8_t* header = reader.view(start, block_header_size);
    const block_header head = header ? read_block_header(header) : block_header{0, 0};
    const block_view view{nullptr, head.token_count, head.fill};
    const std::uint8_t* tokens = header ? reader.view(start + block_header_size, token_size * view.token_count) : nullptr;
    if (tokens == nullptr) {
      slot.failure = {status::data_file_cut_short, file.path};
      break;
    }
    // A batch that outgrows the buffer goes to the writer in parts; a block
    // larger than the whole buffer grows it.
    const std::size_t needed = block_buffer_size(view.token_count);
    if (slot.used + needed > slot.capacity && slot.used > 0 && !parts.hand_over(slot)) break;
    if (needed > slot.capacity && !grow_slot_buffer(slot, needed)) {
      slot.failure = {status::out_of_memory, {}};
      break;
    }
    std::uint8_t* const at = slot.buffer.get() + slot.used;
    const std::size_t produced = decode_({tokens, view.token_count, view.fill}, at);
    if (produced != 0) slot.pieces.push_back({at + window_size, produced});
    slot.used += window_size + produced;
    batch_bytes += window_size + produced;
    // The writer, if it sleeps waiting for this batch, wakes during the last block.
    if (block + 2 == batch.end_block) batch_ring::wake_writer_early(slot);
  }
  if (slot.failure.ok()) {
    file.bytes_per_block.store(batch_bytes / (batch.end_block - batch.first_block), std::memory_order_relaxed);
  }
}

}  // namespace honmon
