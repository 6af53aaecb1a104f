#pragma once
// One decoding worker: decodes the batches of blocks it is handed into its own
// buffer, each block behind its own window of fill bytes, and appends each
// batch with one gathered write when the batch's turn in block order comes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <honmon/block.hpp>
#include <honmon/honmon.hpp>

#include "batch/batch_dispenser.hpp"
#include "batch/block_reader.hpp"
#include "batch/ordered_turns.hpp"
#include "format/data_header.hpp"

namespace honmon {

inline constexpr std::size_t most_blocks_per_batch = 64;

enum class worker_end { completed, failed, stopped };

class batch_decoder {
 public:
  batch_decoder(const data_source& source, output_sink& output, ordered_turns& turns,
              block_decoder_fn decode, std::size_t buffer_size);
  // With a reader that has already read the start of the data file.
  batch_decoder(block_reader&& reader, output_sink& output, ordered_turns& turns, block_decoder_fn decode,
                std::size_t buffer_size);

  // Decodes and appends batches until there are none left, or one fails.
  void decode_batches(const block_table& table, batch_dispenser& batches);
  status failure() const { return failure_; }

 private:
  worker_end decode_batch(const block_table& table, const batch_dispenser::batch& batch,
                        std::size_t& batch_bytes);
  bool grow(std::size_t size);
  worker_end append_pending(std::size_t sequence);
  worker_end fail(std::size_t sequence, status code);

  block_reader reader_;
  output_sink& output_;
  ordered_turns& turns_;
  block_decoder_fn decode_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::vector<byte_span> pieces_;  // the decoded blocks not yet appended
  std::size_t used_ = 0;           // bytes of the buffer they take, windows included
  bool holds_turn_ = false;
  status failure_ = status::ok;
};

}  // namespace honmon
