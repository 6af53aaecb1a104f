#include "batch/set_dispenser.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <honmon/block.hpp>

namespace honmon {

set_dispenser::set_dispenser(data_file_opener& opener, std::size_t file_count, std::size_t batch_target_bytes,
                             std::size_t most_blocks)
    : opener_(opener), file_count_(file_count), batch_target_bytes_(batch_target_bytes), most_blocks_(most_blocks) {}

std::optional<set_item> set_dispenser::next(block_reader& reader) {
  const std::lock_guard lock(mutex_);
  for (;;) {
    if (waiting_for_reopen_) return std::nullopt;
    if (auto batch = take_batch()) return batch;
    if (next_file_ == file_count_) return std::nullopt;
    set_item item = prepare_or_fail(next_file_++, reader);
    if (item.file && item.failure.ok() && item.file->table.count > 0) {
      current_ = std::move(item.file);
      current_named_ = false;
      continue;  // its batches follow
    }
    // A file that did not open, failed or holds no blocks: an item of its own.
    item.sequence = next_sequence_++;
    if (item.reopen) waiting_for_reopen_ = true;
    return item;
  }
}

std::optional<set_item> set_dispenser::take_batch() {
  if (!current_) return std::nullopt;
  file_job& job = *current_;
  if (job.next_block == job.table.count) {
    current_.reset();  // the file closes with its last item
    return std::nullopt;
  }
  const std::size_t per_block = std::max<std::size_t>(job.bytes_per_block.load(std::memory_order_relaxed), 1);
  const std::size_t blocks = std::clamp<std::size_t>(batch_target_bytes_ / per_block, 1, most_blocks_);
  set_item item;
  item.file = current_;
  item.first_block = job.next_block;
  item.end_block = std::min(job.table.count, job.next_block + blocks);
  item.sequence = next_sequence_++;
  item.opens_file = !current_named_;
  current_named_ = true;
  job.next_block = item.end_block;
  item.more_batches = job.next_block < job.table.count;
  return item;
}

// Memory that runs out while a file is prepared is that file's failure, in
// its turn, like any other.
set_item set_dispenser::prepare_or_fail(std::size_t k, block_reader& reader) {
  try {
    return prepare(k, reader);
  } catch (const std::bad_alloc&) {
    set_item item;
    item.failure = {status::out_of_memory, {}};
    return item;
  }
}

set_item set_dispenser::prepare(std::size_t k, block_reader& reader) {
  data_file_opener::opened opened = opener_.open(k);
  if (!opened.source) {
    set_item item;
    // Out of descriptors while an earlier file is still open: once it has
    // closed, the open may succeed, as it would have one file at a time.
    if (opened.out_of_resources && !last_opened_.expired()) {
      item.reopen = k;
    } else {
      item.failure = std::move(opened.failure);
    }
    return item;
  }
  return read_table(std::move(opened), reader);
}

set_item set_dispenser::read_table(data_file_opener::opened opened, block_reader& reader) {
  auto job = std::make_shared<file_job>();
  job->number = ++files_opened_;
  job->source = std::move(opened.source);
  job->path = std::move(opened.path);
  last_opened_ = job;
  set_item item;
  item.file = job;
  item.opens_file = true;

  // One read serves the header, the table and a small file's blocks.
  reader.use(*job->source, job->number);
  std::size_t header_read = 0;
  const std::uint8_t* header = reader.view_up_to(0, data_header_size, header_read);
  const auto block_count = read_data_header(std::span(header, header_read));
  if (!block_count) {
    item.failure = {status::not_data_file, {}};
    return item;
  }
  if (header_read < data_header_size) {
    item.failure = {status::data_file_cut_short, job->path};
    return item;
  }
  if (*block_count == 0) return item;

  const std::size_t table_bytes = block_table_entry_size * *block_count;
  const std::uint8_t* table = reader.view(data_header_size, table_bytes);
  if (table == nullptr) {
    item.failure = {status::data_file_cut_short, job->path};
    return item;
  }
  // Kept apart: the reader's window moves on.
  job->entries.reset(new (std::nothrow) std::uint8_t[table_bytes]);
  if (!job->entries) {
    item.failure = {status::out_of_memory, {}};
    return item;
  }
  std::memcpy(job->entries.get(), table, table_bytes);
  job->table = {job->entries.get(), *block_count};
  // The blocks of a file are usually alike: the first one sizes the first
  // batches.
  const std::uint8_t* first = reader.view(job->table.offset(0) + block_header_skip, block_header_size);
  job->first_block_bytes = block_buffer_size(first ? load_be16(first) : max_block_tokens);
  job->bytes_per_block = job->first_block_bytes;
  return item;
}

set_item set_dispenser::reopen(std::size_t k, std::uint32_t sequence, block_reader& reader) {
  const std::lock_guard lock(mutex_);
  waiting_for_reopen_ = false;
  set_item item;
  try {
    data_file_opener::opened opened = opener_.open(k);
    if (!opened.source) {
      item.failure = std::move(opened.failure);
    } else {
      item = read_table(std::move(opened), reader);
      if (item.failure.ok() && item.file->table.count > 0) {
        current_ = item.file;
        current_named_ = true;  // this item names it
      }
    }
  } catch (const std::bad_alloc&) {
    item = set_item{};
    item.failure = {status::out_of_memory, {}};
  }
  item.sequence = sequence;
  item.first_block = item.end_block = 0;
  return item;
}

}  // namespace honmon
