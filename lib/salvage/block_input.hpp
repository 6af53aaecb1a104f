#pragma once
// One block's bytes as a salvage reads them, through a window of the data
// file: its token count, fill byte and tokens, and which of them were read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <honmon/salvage.hpp>

#include "salvage/piece_reader.hpp"
#include "salvage/tracking_decoder.hpp"

namespace honmon {

// Reads a data file a window at a time, so that blocks that lie back to
// back cost one read for many.
class window_reader {
 public:
  explicit window_reader(piece_reader& reader) : reader_(reader) {}
  piece_reader& pieces() { return reader_; }
  // As piece_reader::read.
  std::size_t read(std::uint64_t offset, std::uint8_t* dst, std::uint8_t* readable, std::size_t length,
                   bool& all_read);

 private:
  static constexpr std::size_t window_size = std::size_t{1} << 20;
  piece_reader& reader_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> readable_;
  std::uint64_t from_ = 0;
  std::size_t within_ = 0;  // bytes of the window that lie in the file
  bool all_read_ = true;
};

struct block_input {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> readable;
  bool whole = false;      // every byte of the block was read
  bool past_end = false;   // the block runs past the end of the file
  std::uint32_t token_count = 0;  // when whole
  partly_read_block view() const { return {bytes, readable}; }
  // Why the bytes that are not known are not.
  loss_cause cause() const { return past_end ? loss_cause::cut_short : loss_cause::unreadable; }
};

// Reads the block whose table entry is `offset` into `input`.
void read_block(window_reader& reader, std::uint64_t offset, block_input& input);

}  // namespace honmon
