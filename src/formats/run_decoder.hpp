#pragma once
// One decoding worker: decodes the runs of blocks it is handed into its own
// buffer, each block behind its own window of fill bytes, and appends each
// run with one gathered write when the run's turn in block order comes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/big_endian.hpp"
#include "formats/block_decoder.hpp"
#include "formats/block_reader.hpp"
#include "formats/byte_io.hpp"
#include "formats/data_file.hpp"
#include "formats/ordered_turns.hpp"
#include "formats/run_dispenser.hpp"

namespace honmon {

inline constexpr std::size_t block_header_skip = 2;  // two bytes before the token count
inline constexpr std::size_t block_header_size = 3;  // token count and fill byte
inline constexpr std::size_t most_blocks_per_run = 64;

struct block_table {
  const std::uint8_t* entries;
  std::size_t count;
  std::uint64_t offset(std::size_t block) const { return load_be32(entries + 4 * block); }
};

enum class worker_end { completed, failed, stopped };

class run_decoder {
 public:
  run_decoder(const data_source& source, output_sink& output, ordered_turns& turns,
              block_decoder_fn decode, std::size_t buffer_size);

  // Decodes and appends runs until there are none left, or one fails.
  void decode_runs(const block_table& table, run_dispenser& runs);
  decode_status failure() const { return failure_; }

 private:
  worker_end decode_run(const block_table& table, const run_dispenser::run& run,
                        std::size_t& run_bytes);
  bool grow(std::size_t size);
  worker_end append_pending(std::size_t sequence);
  worker_end fail(std::size_t sequence, decode_status status);

  block_reader reader_;
  output_sink& output_;
  ordered_turns& turns_;
  block_decoder_fn decode_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::vector<byte_span> pieces_;  // the decoded blocks not yet appended
  std::size_t used_ = 0;           // bytes of the buffer they take, windows included
  bool holds_turn_ = false;
  decode_status failure_ = decode_status::ok;
};

}  // namespace honmon
