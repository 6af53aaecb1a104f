#include "batch/decode_set.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "batch/batch_decoder.hpp"
#include "batch/batch_ring.hpp"
#include "batch/set_writer.hpp"
#include "batch/worker_count.hpp"
#include "batch/worker_threads.hpp"
#include "format/block_decoder_choice.hpp"

namespace honmon {

namespace {

// A batch is the unit of work of one decoder and one slot of the ring:
// about a megabyte, so that a slot goes out in about one write.
constexpr std::size_t batch_target_bytes = std::size_t{1} << 20;

// Two for each decoder and two more: the writer holds one, and while one
// decoder is kept from its CPU (a busy machine), the others may decode that
// far ahead instead of waiting. At most 8, for the memory.
std::size_t ring_slots(unsigned decoders) { return std::clamp<std::size_t>(2u * decoders + 2u, 3, 8); }

// A file that outgrows its slot's buffer when decoding and writing alternate
// on one thread: its parts are written at once.
class write_at_once final : public part_handler {
 public:
  explicit write_at_once(set_writer& writer) : writer_(writer) {}
  bool hand_over(batch_slot& slot) override {
    const bool written = writer_.take_part(slot);
    slot.pieces.clear();
    slot.used = 0;
    return written;
  }

 private:
  set_writer& writer_;
};

// The same with a writer on another thread: the decoder waits for its part
// to be written.
class hand_to_writer final : public part_handler {
 public:
  explicit hand_to_writer(batch_ring& ring) : ring_(ring) {}
  bool hand_over(batch_slot& slot) override { return ring_.hand_over_part(slot); }

 private:
  batch_ring& ring_;
};

// Fills a slot from its item: only a block batch has work to do.
void prepare_slot(batch_slot& slot, set_item item, const batch_decoder& decoder, block_reader& reader,
                  part_handler& parts) {
  slot.item = std::move(item);
  slot.pieces.clear();
  slot.used = 0;
  slot.failure = {};
  if (std::holds_alternative<block_batch>(slot.item.what)) decoder.decode(slot, reader, parts);
}

class set_pipeline {
 public:
  set_pipeline(set_dispenser& items, const decode_options& options, output_sink& output, set_observer* observer,
               block_decoder_fn decode, std::uint64_t bytes_before, const decode_set_seam* seam)
      : items_(items),
        most_decoders_(conversion_decoders(options.workers)),
        ring_(ring_slots(most_decoders_)),
        decoder_(decode, batch_target_bytes),
        writer_(output, observer, items, bytes_before, options),
        seam_(seam) {}

  batch_ring& ring() { return ring_; }

  outcome run() {
    outcome result;
    try {
      // This thread reads alone until decoders start, and then only for a
      // retry: one large window.
      block_reader reader(block_reader::large_capacity);
      std::uint32_t sequence = 0;
      if (decode_alone(reader, sequence)) write_in_order(sequence);
      result = writer_.failure();
    } catch (const std::bad_alloc&) {
      result = {status::out_of_memory, {}};
    }
    // Every decoder returns, wherever it waits.
    ring_.stop();
    items_.stop();
    threads_.join();
    return result;
  }

 private:
  // This thread decodes and writes each item in turn, until a file has
  // batches to share: a set of small files needs no other thread. True
  // when decoders took over from `sequence` on.
  bool decode_alone(block_reader& reader, std::uint32_t& sequence) {
    write_at_once parts(writer_);
    while (auto item = items_.next(reader)) {
      const auto* batch = std::get_if<block_batch>(&item->what);
      const bool share = batch != nullptr && batch->more_batches && most_decoders_ > 1 && !tried_decoders_;
      if (share && !start_decoders(*batch, sequence)) return false;
      if (!free_slot_of(sequence)) return false;
      batch_slot& slot = ring_.slot_of(sequence);
      if (batch != nullptr && threads_.count() == 0) lend_buffer(slot, *batch, sequence);
      prepare_slot(slot, std::move(*item), decoder_, reader, parts);
      const bool going_on = writer_.take(slot);
      ++sequence;
      ring_.release_before(writer_.done_before());
      if (!going_on) return false;
      if (threads_.count() > 0) return true;
    }
    return false;
  }

  // Alone, a slot whose buffer cannot be had takes the buffer of another,
  // once the writer holds nothing: this thread needs only one buffer.
  void lend_buffer(batch_slot& slot, const block_batch& batch, std::uint32_t sequence) {
    if (slot.capacity > 0 || grow_slot_buffer(slot, batch_decoder::wanted_capacity(batch, batch_target_bytes))) return;
    if (!let_go_before(sequence)) return;
    for (std::uint32_t other = 1; other < ring_.size(); ++other) {
      batch_slot& lender = ring_.slot_of(sequence + other);
      if (lender.capacity == 0) continue;
      slot.buffer = std::move(lender.buffer);
      slot.capacity = std::exchange(lender.capacity, 0);
      return;
    }
  }

  // Decoders only where every slot's buffer, sized to this file, can be had
  // (the writer first lets go of every slot before `sequence`), each with its
  // own reader and thread; what cannot be had means fewer decoders, or none,
  // never a failure. False when the writer failed.
  bool start_decoders(const block_batch& batch, std::uint32_t sequence) {
    tried_decoders_ = true;  // once: what could not be had now is not tried for every batch
    if (!let_go_before(sequence)) return false;
    const std::size_t wanted = batch_decoder::wanted_capacity(batch, batch_target_bytes);
    for (std::uint32_t i = 0; i < ring_.size(); ++i) {
      batch_slot& slot = ring_.slot_of(i);
      if (slot.capacity < wanted && !grow_slot_buffer(slot, wanted)) return true;
    }
    try {
      for (unsigned i = 0; i < most_decoders_; ++i) {
        if (seam_ != nullptr && seam_->decoder_may_start && !seam_->decoder_may_start(i)) break;
        auto reader = std::make_shared<block_reader>();
        if (!threads_.start([this, reader] { decode_items(*reader); })) break;
      }
    } catch (const std::bad_alloc&) {
    }
    return true;
  }

  void decode_items(block_reader& reader) {
    hand_to_writer parts(ring_);
    while (auto item = items_.next(reader)) {
      batch_slot* slot = ring_.claim(item->sequence);
      if (slot == nullptr) return;
      try {
        prepare_slot(*slot, std::move(*item), decoder_, reader, parts);
      } catch (const std::bad_alloc&) {
        // Memory for a failure's own words ran out: the item fails in its
        // turn all the same, after the bytes before it.
        slot->item.what = file_without_blocks{std::nullopt, {status::out_of_memory, {}}};
      }
      ring_.publish(*slot);
    }
  }

  // The decoder of item `sequence` needs its slot: the writer holds no
  // bytes of the item before it in the same slot.
  bool free_slot_of(std::uint32_t sequence) {
    return let_go_before(sequence + 1 - static_cast<std::uint32_t>(ring_.size()));
  }

  // The writer writes what it holds of the items before `sequence`, and their
  // slots are free again. False when the writer failed.
  bool let_go_before(std::uint32_t sequence) {
    if (!writer_.release_before(sequence)) return false;
    ring_.release_before(writer_.done_before());
    return true;
  }

  void write_in_order(std::uint32_t sequence) {
    for (;; ++sequence) {
      if (!free_slot_of(sequence)) return;
      batch_slot* slot = &ring_.wait_ready(sequence);
      while (slot->part) {
        const bool written = writer_.take_part(*slot);
        ring_.part_taken(*slot);
        if (!written) return;
        slot = &ring_.wait_ready(sequence);
      }
      const bool going_on = writer_.take(*slot);
      ring_.release_before(writer_.done_before());
      if (!going_on) return;
    }
  }

  set_dispenser& items_;
  unsigned most_decoders_;
  batch_ring ring_;
  batch_decoder decoder_;
  set_writer writer_;
  const decode_set_seam* seam_;
  bool tried_decoders_ = false;
  worker_threads threads_;
};

}  // namespace

outcome decode_set(data_file_opener& opener, std::size_t file_count, output_sink& output,
                   const decode_options& options, set_observer* observer, std::uint64_t bytes_before,
                   const decode_set_seam* seam) {
  set_dispenser items(opener, file_count, batch_target_bytes, most_blocks_per_batch);
  set_pipeline pipeline(items, options, output, observer, internal::chosen_block_decoder(), bytes_before, seam);
  if (seam != nullptr && seam->ring_made) seam->ring_made(pipeline.ring());
  return pipeline.run();
}

}  // namespace honmon
