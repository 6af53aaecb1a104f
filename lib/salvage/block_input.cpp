#include "salvage/block_input.hpp"

#include <algorithm>
#include <cstring>

#include <honmon/format.hpp>

#include "format/big_endian.hpp"

namespace honmon {

namespace {

// The window's bytes, kept from one window_reader to the next on a thread:
// the readers of blocks come and go with each batch.
thread_local std::vector<std::uint8_t> window_bytes;

void mark(std::uint8_t* readable, std::size_t within, std::size_t length) {
  std::memset(readable, 1, within);
  std::memset(readable + within, 0, length - within);
}

}  // namespace

window_reader::window_reader(piece_reader& reader) : reader_(reader), bytes_(window_bytes) {}

void window_reader::cover(std::uint64_t offset, std::size_t length) {
  if (offset >= from_ && offset + length <= from_ + size_) return;
  // As much of the window as may be wanted: no more than up to `until_`.
  const std::uint64_t wanted = until_ > offset ? std::max<std::uint64_t>(length, until_ - offset) : length;
  size_ = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, wanted));
  if (bytes_.size() < size_) bytes_.resize(size_);
  from_ = offset;
  all_read_ = reader_.read_whole(offset, bytes_.data(), size_);
  if (all_read_) {
    within_ = size_;
  } else {
    readable_.resize(size_);
    within_ = reader_.read(offset, bytes_.data(), readable_.data(), size_, all_read_);
  }
}

const std::uint8_t* window_reader::view(std::uint64_t offset, std::size_t length) {
  if (length > window_size) return nullptr;
  cover(offset, length);
  const auto at = static_cast<std::size_t>(offset - from_);
  return all_read_ && within_ >= at + length ? bytes_.data() + at : nullptr;
}

std::size_t window_reader::read(std::uint64_t offset, std::uint8_t* dst, std::uint8_t* readable, std::size_t length,
                                bool& all_read) {
  all_read = true;
  if (length == 0) return 0;
  if (length > window_size) return reader_.read(offset, dst, readable, length, all_read);
  cover(offset, length);
  const auto at = static_cast<std::size_t>(offset - from_);
  std::memcpy(dst, bytes_.data() + at, length);
  const std::size_t within = within_ > at ? std::min(length, within_ - at) : 0;
  if (all_read_) {
    all_read = true;
    if (within < length) mark(readable, within, length);
    return within;
  }
  std::memcpy(readable, readable_.data() + at, length);
  all_read = std::all_of(readable, readable + within, [](std::uint8_t r) { return r != 0; });
  return within;
}

void read_block(window_reader& reader, std::uint64_t offset, block_input& input,
                std::optional<std::uint32_t> token_count) {
  const std::uint64_t from = offset + block_header_skip;
  std::uint8_t header[block_header_size];
  std::uint8_t header_read[block_header_size];
  bool all_read = false;
  std::size_t within = reader.read(from, header, header_read, block_header_size, all_read);
  const bool header_in_file = within == block_header_size;
  if (all_read && header_in_file) mark(header_read, within, block_header_size);
  const bool count_read = within >= 2 && header_read[0] != 0 && header_read[1] != 0;
  const std::uint32_t count = count_read ? load_be16(header) : token_count.value_or(max_block_tokens);
  const std::size_t length = block_header_size + token_size * std::size_t{count};
  input.token_count = count;
  input.count_read = count_read;
  input.past_end = false;
  input.readable.clear();
  // The sound case: the block's bytes in place, in the window.
  if (count_read) {
    if (const std::uint8_t* in_place = reader.view(from, length)) {
      input.bytes = in_place;
      input.size = length;
      input.whole = true;
      return;
    }
  }
  input.storage.resize(length);
  input.readable.resize(length);
  within = reader.read(from, input.storage.data(), input.readable.data(), length, all_read);
  input.bytes = input.storage.data();
  input.size = length;
  input.past_end = within < length;
  // Without its count the block's extent is not known: it is not whole, and
  // its end is no evidence that the file was cut short.
  input.whole = count_read && all_read && within == length;
  if (all_read && within == length) mark(input.readable.data(), length, length);
  if (!count_read && !token_count) {
    input.past_end = !header_in_file;
    input.size = within;
    input.readable.resize(within);
  }
}

}  // namespace honmon
