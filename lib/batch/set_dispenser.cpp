#include "batch/set_dispenser.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <honmon/block.hpp>

#include "source/data_file_source.hpp"

namespace honmon {

set_dispenser::set_dispenser(data_file_opener& opener, std::size_t file_count, std::size_t batch_target_bytes,
                             std::size_t most_blocks)
    : opener_(opener), file_count_(file_count), batch_target_bytes_(batch_target_bytes), most_blocks_(most_blocks) {}

std::optional<set_item> set_dispenser::next(block_reader& reader) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopped_ || ended_) return std::nullopt;
    if (waiting_for_reopen_ || opening_) {
      changed_.wait(lock);
      continue;
    }
    if (auto batch = take_batch()) return batch;
    if (opened_) {
      prepared file = std::move(*opened_);
      opened_.reset();
      if (has_blocks(file)) {
        current_ = std::move(file.job);
        current_named_ = false;
        continue;  // its batches follow
      }
      return numbered(std::move(file));
    }
    if (next_file_ == file_count_) {
      ended_ = true;
      return set_item{next_sequence_++, set_end{}};
    }
    // This decoder opens the next file; the others wait for it, or go on
    // with the batches they hold.
    const std::size_t k = next_file_++;
    opening_ = true;
    lock.unlock();
    prepared file = prepare_or_fail(k, reader);
    lock.lock();
    opening_ = false;
    opened_ = std::move(file);
    changed_.notify_all();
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
  block_batch batch;
  batch.file = current_;
  batch.first_block = job.next_block;
  batch.end_block = std::min(job.table.count, job.next_block + blocks);
  batch.opens_file = !current_named_;
  batch.more_batches = batch.end_block < job.table.count;
  current_named_ = true;
  job.next_block = batch.end_block;
  return set_item{next_sequence_++, std::move(batch)};
}

// An opened file whose blocks are handed out in batches.
bool set_dispenser::has_blocks(const prepared& file) {
  return file.job && file.failure.ok() && file.job->table.count > 0;
}

// A file that did not open, failed, holds no blocks, or waits for a retry:
// an item of its own.
set_item set_dispenser::numbered(prepared file) {
  set_item item{next_sequence_++, file_without_blocks{}};
  if (file.retry) {
    item.what = descriptor_retry{next_file_ - 1};
    waiting_for_reopen_ = true;
    return item;
  }
  auto& without = std::get<file_without_blocks>(item.what);
  if (file.job) without.opened_path = std::move(file.job->path);
  without.failure = std::move(file.failure);
  return item;
}

// Memory that runs out while a file is prepared is that file's failure, in
// its turn, like any other.
set_dispenser::prepared set_dispenser::prepare_or_fail(std::size_t k, block_reader& reader) {
  try {
    return prepare(k, reader);
  } catch (const std::bad_alloc&) {
    return {nullptr, {status::out_of_memory, {}}, false};
  }
}

set_dispenser::prepared set_dispenser::prepare(std::size_t k, block_reader& reader) {
  data_file_opener::opened opened = opener_.open(k);
  if (!opened.source) {
    // Out of descriptors while an earlier file is still open: once it has
    // closed, the open may succeed, as it would have one file at a time.
    if (opened.out_of_resources && !last_opened_.expired()) return {nullptr, {}, true};
    return {nullptr, std::move(opened.failure), false};
  }
  return read_table(std::move(opened), reader);
}

set_dispenser::prepared set_dispenser::read_table(data_file_opener::opened opened, block_reader& reader) {
  auto job = std::make_shared<file_job>();
  job->number = ++files_opened_;
  job->source = std::move(opened.source);
  job->path = std::move(opened.path);
  last_opened_ = job;
  prepared file{job, {}, false};

  // One read serves the header, the table and a small file's blocks.
  reader.use(*job->source, job->number);
  std::size_t header_read = 0;
  const std::uint8_t* header = reader.view_up_to(0, data_header_size, header_read);
  if (stopped_before_end(header_read, data_header_size, opened.size)) {
    file.failure = {status::data_file_cut_short, job->path};
    return file;
  }
  const auto block_count = read_data_header(std::span(header, header_read));
  if (!block_count) {
    file.failure = {status::not_data_file, {}};
    return file;
  }
  if (header_read < data_header_size) {
    file.failure = {status::data_file_cut_short, job->path};
    return file;
  }
  if (*block_count == 0) return file;

  const std::size_t table_bytes = block_table_entry_size * *block_count;
  const std::uint8_t* table = reader.view(data_header_size, table_bytes);
  if (table == nullptr) {
    file.failure = {status::data_file_cut_short, job->path};
    return file;
  }
  // Kept apart: the reader's window moves on.
  job->entries.reset(new (std::nothrow) std::uint8_t[table_bytes]);
  if (!job->entries) {
    file.failure = {status::out_of_memory, {}};
    return file;
  }
  std::memcpy(job->entries.get(), table, table_bytes);
  job->table = {job->entries.get(), *block_count};
  // The blocks of a file are usually alike: the first one sizes the first
  // batches.
  const std::uint8_t* first = reader.view(job->table.offset(0) + block_header_skip, block_header_size);
  job->first_block_bytes = block_buffer_size(first ? read_block_header(first).token_count : max_block_tokens);
  job->bytes_per_block = job->first_block_bytes;
  return file;
}

set_item set_dispenser::reopen(const descriptor_retry& retry, std::uint32_t sequence, block_reader& reader) {
  // Nothing is opened meanwhile: every decoder waits for this.
  prepared file;
  try {
    data_file_opener::opened opened = opener_.open(retry.file_index);
    file = opened.source ? read_table(std::move(opened), reader) : prepared{nullptr, std::move(opened.failure), false};
  } catch (const std::bad_alloc&) {
    file = {nullptr, {status::out_of_memory, {}}, false};
  }
  set_item item{sequence, file_without_blocks{}};
  auto& without = std::get<file_without_blocks>(item.what);
  if (file.job) without.opened_path = file.job->path;
  without.failure = file.failure;

  const std::lock_guard lock(mutex_);
  waiting_for_reopen_ = false;
  if (has_blocks(file)) {
    current_ = std::move(file.job);
    current_named_ = true;  // this item names it
  }
  changed_.notify_all();
  return item;
}

void set_dispenser::stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace honmon
