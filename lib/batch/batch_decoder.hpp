#pragma once
// Decodes the blocks of one batch into its ring slot's buffer, each block
// behind its own window of fill bytes, so that the writer can append the
// batch in one gathered write.

#include <cstddef>
#include <cstdint>

#include <honmon/block.hpp>

#include "batch/block_reader.hpp"

namespace honmon {

struct batch_slot;
struct block_batch;

inline constexpr std::size_t most_blocks_per_batch = 64;

// Where a batch goes when it outgrows its buffer (the memory for a larger
// one could not be had): what is decoded so far is written before the
// decoding goes on. False when the run has ended.
class part_handler {
 public:
  virtual bool hand_over(batch_slot& slot) = 0;

 protected:
  ~part_handler() = default;
};

class batch_decoder {
 public:
  // Batches of about `batch_target` bytes, windows included: a slot's buffer
  // is sized to hold one and one more block like its file's first.
  batch_decoder(block_decoder_fn block_decode, std::size_t batch_target)
      : decode_(block_decode), batch_target_(batch_target) {}

  // Fills the slot, which holds no pieces and no failure yet, from its item,
  // a block_batch: the pieces decoded, and the failure that ended them, if any.
  void decode(batch_slot& slot, block_reader& reader, part_handler& parts) const;
  // The buffer a slot takes for the batches of `batch`'s file.
  static std::size_t wanted_capacity(const block_batch& batch, std::size_t batch_target);

 private:
  static void reserve(batch_slot& slot, const block_batch& batch, std::size_t batch_target);
  static std::uint64_t input_end(const block_batch& batch);

  block_decoder_fn decode_;
  std::size_t batch_target_;
};

// A larger buffer for the slot, while it holds nothing to append. A failed
// allocation is a value: an exception would end the process from a thread.
bool grow_slot_buffer(batch_slot& slot, std::size_t size);

}  // namespace honmon
