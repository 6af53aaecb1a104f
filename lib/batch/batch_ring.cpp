/*
 * Passes slots between decoders and the writer through two atomics: `ready` tells whether a slot's
 * contents are the writer's to read, `released_` which items' slots may be reused. Each change is
 * stored before its wake_word is signalled, so that a woken waiter sees the new value.
 */
#include "batch/batch_ring.hpp"

#include "batch/batch_decoder.hpp"

namespace honmon {

batch_ring::batch_ring(std::size_t slots) {
  slots_.reserve(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    slots_.push_back(std::make_unique<batch_slot>());
    slots_.back()->pieces.reserve(most_blocks_per_batch);
  }
}

batch_slot* batch_ring::claim(std::uint32_t sequence) {
  // Sequences are counted modulo 2^32 like the count of released items.
  const auto free = [&] {
    // Unsigned subtraction survives the wrap: sequence 1 with 4294967294 released gives 3, which
    // is free in a ring of 4.
    return sequence - released_.load(std::memory_order_acquire) < slots_.size() || stopped();
  };
  batch_slot& slot = slot_of(sequence);
  slot.freed.wait_until(free);
  return stopped() ? nullptr : &slot;
}

void batch_ring::publish(batch_slot& slot) {
  slot.ready.store(slot.item.sequence + 1, std::memory_order_seq_cst);
  slot.changes.changed();
}

bool batch_ring::hand_over_part(batch_slot& slot) {
  // Set before publish(), whose store makes it visible to the writer along with the pieces.
  slot.part = true;
  publish(slot);
  slot.changes.wait_until([&] { return slot.ready.load(std::memory_order_acquire) == 0 || stopped(); });
  slot.part = false;
  return !stopped();
}

batch_slot& batch_ring::wait_ready(std::uint32_t sequence) {
  batch_slot& slot = slot_of(sequence);
  slot.changes.wait_until([&] { return slot.ready.load(std::memory_order_acquire) == sequence + 1; },
                          wake_word::spins_after_early_wake);
  return slot;
}

void batch_ring::part_taken(batch_slot& slot) {
  // Emptied before the store of 0, after which the decoder may fill the slot again.
  slot.pieces.clear();
  slot.used = 0;
  slot.ready.store(0, std::memory_order_seq_cst);
  slot.changes.changed();
}

void batch_ring::release_before(std::uint32_t count) {
  const std::uint32_t before = released_.load(std::memory_order_relaxed);
  if (before == count) return;
  released_.store(count, std::memory_order_seq_cst);
  // Going from 3 to 5 with 6 slots wakes the decoders waiting with items 9 and 10.
  for (std::uint32_t sequence = before; sequence != count; ++sequence) slot_of(sequence).freed.changed();
}

void batch_ring::stop() {
  stopped_.store(true, std::memory_order_seq_cst);
  for (const auto& slot : slots_) {
    slot->changes.changed();
    slot->freed.changed();
  }
}

std::uint32_t batch_ring::decoders_waiting_for_space() const {
  std::uint32_t sleeping = 0;
  for (const auto& slot : slots_) sleeping += slot->freed.sleepers();
  return sleeping;
}

}  // namespace honmon
