#include "salvage/block_input.hpp"

#include <algorithm>
#include <cstring>

#include <honmon/format.hpp>

#include "format/big_endian.hpp"

namespace honmon {

std::size_t window_reader::read(std::uint64_t offset, std::uint8_t* dst, std::uint8_t* readable, std::size_t length,
                                bool& all_read) {
  if (length > window_size) return reader_.read(offset, dst, readable, length, all_read);
  if (offset < from_ || offset + length > from_ + bytes_.size()) {
    bytes_.resize(window_size);
    readable_.resize(window_size);
    from_ = offset;
    within_ = reader_.read(offset, bytes_.data(), readable_.data(), window_size, all_read_);
  }
  const auto at = static_cast<std::size_t>(offset - from_);
  std::memcpy(dst, bytes_.data() + at, length);
  std::memcpy(readable, readable_.data() + at, length);
  const std::size_t within = within_ > at ? std::min(length, within_ - at) : 0;
  all_read = all_read_ || std::all_of(readable, readable + within, [](std::uint8_t r) { return r != 0; });
  return within;
}

void read_block(window_reader& reader, std::uint64_t offset, block_input& input) {
  const std::uint64_t from = offset + block_header_skip;
  input.bytes.resize(block_header_size);
  input.readable.resize(block_header_size);
  bool all_read = false;
  std::size_t within = reader.read(from, input.bytes.data(), input.readable.data(), block_header_size, all_read);
  const bool header_in_file = within == block_header_size;
  const bool count_read = within >= 2 && input.readable[0] != 0 && input.readable[1] != 0;
  const std::uint32_t count = count_read ? load_be16(input.bytes.data()) : max_block_tokens;
  const std::size_t length = block_header_size + token_size * std::size_t{count};
  input.bytes.resize(length);
  input.readable.resize(length);
  within = reader.read(from, input.bytes.data(), input.readable.data(), length, all_read);
  input.past_end = within < length;
  // Without its count the block's extent is not known: it is not whole, and
  // its end is no evidence that the file was cut short.
  input.whole = count_read && all_read && within == length;
  input.token_count = count;
  if (!count_read) {
    input.past_end = !header_in_file;
    input.bytes.resize(within);
    input.readable.resize(within);
  }
}

}  // namespace honmon
