#pragma once
// The ring of batch buffers between the decoders and the one writer. Item
// `sequence` is decoded into slot sequence mod size(); a decoder waits only
// when the ring is full (the writer is not yet done with the item size()
// before its own), and the writer only when the next item is not ready. Both
// wait with a short spin and then sleep (wake_word.hpp).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <honmon/honmon.hpp>

#include "batch/set_item.hpp"
#include "batch/wake_word.hpp"

namespace honmon {

struct batch_slot {
  set_item item;
  std::vector<byte_span> pieces;  // the decoded blocks, in the buffer
  outcome failure;                // met while decoding them: reported after them
  bool part = false;              // the buffer filled up: more of the same item follows
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity = 0;
  std::size_t used = 0;  // bytes of the buffer the pieces take, windows included

  // sequence + 1 once the item (or a part of it) is ready for the writer; 0
  // again once the writer has taken a part.
  std::atomic<std::uint32_t> ready{0};
  wake_word changes;  // of `ready`: the writer and the slot's decoder wait here
  wake_word freed;    // the decoder of the slot's next item waits here for it
};

class batch_ring {
 public:
  explicit batch_ring(std::size_t slots);

  std::size_t size() const { return slots_.size(); }

  // A decoder: waits until the slot of `sequence` is free, and takes it;
  // null once stopped.
  batch_slot* claim(std::uint32_t sequence);
  // A decoder: the slot's item is ready for the writer.
  void publish(batch_slot& slot);
  // A decoder: what the slot holds so far goes to the writer, and the
  // decoder waits until it has been written; false once stopped.
  bool hand_over_part(batch_slot& slot);
  // A decoder, shortly before it publishes: a sleeping writer wakes now, so
  // that its wake-up overlaps the last of the work. (The decoders are woken
  // only when their slot is free: while they wait, the writer has full
  // slots to write, and a decoder that spun would take a CPU from it.)
  static void wake_writer_early(batch_slot& slot) { slot.changes.changed(); }

  // The writer: waits until the item `sequence`, or a part of it, is ready.
  batch_slot& wait_ready(std::uint32_t sequence);
  // The writer: the part in `slot` is written; its decoder goes on.
  void part_taken(batch_slot& slot);
  // The writer: every item before `count` is done with; their slots may be
  // used again, and only the decoder waiting for each of them wakes.
  void release_before(std::uint32_t count);

  // The run ends: every waiter returns.
  void stop();
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

  // For the tests: decoders sleeping for a free slot.
  std::uint32_t decoders_waiting_for_space() const;
  batch_slot& slot_of(std::uint32_t sequence) { return *slots_[sequence % slots_.size()]; }

 private:
  std::vector<std::unique_ptr<batch_slot>> slots_;
  std::atomic<std::uint32_t> released_{0};  // items the writer is done with
  std::atomic<bool> stopped_{false};
};

}  // namespace honmon
