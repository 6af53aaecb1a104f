#pragma once
// One block's bytes as a salvage reads them, through a window of the data
// file: its token count, fill byte and tokens, and which of them were read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <honmon/salvage.hpp>

#include "salvage/piece_reader.hpp"
#include "salvage/tracking_decoder.hpp"

namespace honmon {

// Reads a data file a window at a time, so that blocks that lie back to
// back cost one read for many.
class window_reader {
 public:
  // One window_reader at a time on a thread: its window's memory is the
  // thread's.
  explicit window_reader(piece_reader& reader);
  piece_reader& pieces() { return reader_; }
  // Reads of the window need go no further than `end` in the file.
  void read_until(std::uint64_t end) { until_ = end; }
  // As piece_reader::read.
  std::size_t read(std::uint64_t offset, std::uint8_t* dst, std::uint8_t* readable, std::size_t length,
                   bool& all_read);
  // The `length` bytes at `offset` in the window, when they lie in the file
  // and all read; null otherwise. Valid until the next call.
  const std::uint8_t* view(std::uint64_t offset, std::size_t length);

 private:
  static constexpr std::size_t window_size = std::size_t{1} << 20;
  // Makes the window hold [offset, offset + length), which fits in one.
  void cover(std::uint64_t offset, std::size_t length);
  piece_reader& reader_;
  std::vector<std::uint8_t>& bytes_;
  std::size_t size_ = 0;  // of the window in bytes_
  std::vector<std::uint8_t> readable_;  // only when some byte of the window did not read
  std::uint64_t from_ = 0;
  std::uint64_t until_ = UINT64_MAX;
  std::size_t within_ = 0;  // bytes of the window that lie in the file
  bool all_read_ = true;
};

struct block_input {
  // The bytes from the token count on: in the reader's window when they all
  // read, else in `storage`; valid until the reader's next read.
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::vector<std::uint8_t> storage;
  std::vector<std::uint8_t> readable;  // as many as `size`, when the block is not whole
  bool whole = false;      // every byte of the block was read
  bool past_end = false;   // the block runs past the end of the file
  bool count_read = false;
  std::uint32_t token_count = 0;  // when count_read
  partly_read_block view() const { return {{bytes, size}, readable}; }
  // Why the bytes that are not known are not.
  loss_cause cause() const { return past_end ? loss_cause::cut_short : loss_cause::unreadable; }
};

// Reads the block whose table entry is `offset` into `input`; `token_count`
// is its count as known from elsewhere, for a block whose own does not read.
void read_block(window_reader& reader, std::uint64_t offset, block_input& input,
                std::optional<std::uint32_t> token_count = std::nullopt);

}  // namespace honmon
