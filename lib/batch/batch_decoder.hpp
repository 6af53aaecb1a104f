#pragma once
// One decoding worker: decodes the batches of blocks it is handed into its
// own buffer, each block behind its own window of fill bytes, and appends
// each batch with one gathered write when the batch's turn in output order
// comes. The worker that holds a file's first turn names the file to the
// observer before its bytes, and the one that holds a failure's turn
// reports it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <honmon/block.hpp>
#include <honmon/honmon.hpp>

#include "batch/block_reader.hpp"
#include "batch/ordered_turns.hpp"
#include "batch/set_dispenser.hpp"

namespace honmon {

inline constexpr std::size_t most_blocks_per_batch = 64;

enum class worker_end { completed, failed, stopped };

class batch_decoder {
 public:
  // Batches of about `batch_target` bytes, windows included. The buffer is
  // taken when the first batch comes, sized to its file.
  batch_decoder(output_sink& output, ordered_turns& turns, block_decoder_fn decode, std::size_t batch_target,
                set_observer* observer);

  // Called when a file has batches left for another worker to take.
  using help_wanted = void (*)(void* context);

  // Decodes and appends items until there are none left, or one fails.
  void run(set_dispenser& items, help_wanted call_for_help = nullptr, void* context = nullptr);
  // What ended this worker's items, if it was a failure of its own.
  const outcome& failure() const { return failure_; }

 private:
  worker_end decode_item(set_item& item, set_dispenser& items);
  worker_end decode_blocks(set_item& item);
  worker_end finish_empty_item(set_item& item);
  worker_end take_turn(const set_item& item);
  worker_end append_pending(const set_item& item);
  worker_end fail(const set_item& item, outcome what);
  void pass_turn(set_item& item);
  bool grow(std::size_t size);

  block_reader reader_;
  output_sink& output_;
  ordered_turns& turns_;
  block_decoder_fn decode_;
  set_observer* observer_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t batch_target_;
  std::vector<byte_span> pieces_;  // the decoded blocks not yet appended
  std::size_t used_ = 0;           // bytes of the buffer they take, windows included
  bool holds_turn_ = false;
  outcome failure_;
};

}  // namespace honmon
