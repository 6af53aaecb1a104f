/*
 * Turns the tokens of a data file into decoded blocks. decode_one reads a single block, decode_run
 * as many adjoining ones as a run buffer holds; both pass the bytes to decode_from, which checks
 * them against the layout, decodes into a borrowed buffer and copies the result into memory from
 * memory_. Borrowed buffers go back to their pools when their leases end, on failure too.
 */
#include "reader/block_decoding.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "format/data_header.hpp"

namespace honmon {

namespace {

std::size_t input_size(const block_place& place) {
  return block_header_size + token_size * std::size_t{place.token_count};
}

}  // namespace

// `input` holds `got` bytes read from the block's token count on.
block_ptr block_decoding::decode_from(std::size_t b, const std::uint8_t* input, std::size_t got, outcome& failure) {
  const block_place place = layout_.place(b);
  const block_header head = read_block_header(input);
  // A short read or a token count other than the layout's is reported as a cut-short file. In a
  // run, got also covers the blocks that follow, so it may exceed what this block needs.
  if (got < input_size(place) || head.token_count != place.token_count) {
    failure = {status::data_file_cut_short, layout_.paths[place.file]};
    return nullptr;
  }
  // Decoded where the fill bytes before it can be, then kept without them.
  const buffer_pool::lease output = decoding_.take();
  if (!output) {
    failure = {status::out_of_memory, {}};
    return nullptr;
  }
  const std::size_t size = decode_({input + block_header_size, head.token_count, head.fill}, output.bytes());
  if (size != layout_.block_end(b) - place.output_start) {
    failure = {status::data_file_cut_short, layout_.paths[place.file]};
    return nullptr;
  }
  std::shared_ptr<decoded_block> decoded = memory_.make(size);
  if (!decoded) {
    failure = {status::out_of_memory, {}};
    return nullptr;
  }
  // The block's own bytes start window_size into the buffer; only those are copied, so the large
  // buffer can be lent out again.
  std::memcpy(decoded->bytes, output.bytes() + window_size, size);
  return decoded;
}

void block_decoding::size_for(std::uint32_t most_tokens) {
  one_block_.resize(block_header_size + token_size * std::size_t{most_tokens});
  decoding_.resize(block_buffer_size(most_tokens));
}

block_ptr block_decoding::decode_one(std::size_t b, outcome& failure) {
  const block_place place = layout_.place(b);
  const buffer_pool::lease input = one_block_.take();
  if (!input) {
    failure = {status::out_of_memory, {}};
    return nullptr;
  }
  const std::size_t got = layout_.sources[place.file]->read_at(std::uint64_t{place.file_offset} + block_header_skip,
                                                               input.bytes(), input_size(place));
  return decode_from(b, input.bytes(), got, failure);
}

// How many blocks from `first` on (at most `most`) follow each other in one
// data file with nothing between them, and fit in one run buffer.
std::size_t block_decoding::back_to_back(std::size_t first, std::size_t most) const {
  const block_place start = layout_.place(first);
  std::uint64_t end = std::uint64_t{start.file_offset} + block_prefix_size + token_size * start.token_count;
  std::size_t count = 1;
  for (; count < most; ++count) {
    const block_place next = layout_.place(first + count);
    const std::uint64_t next_end = std::uint64_t{next.file_offset} + block_prefix_size + token_size * next.token_count;
    // The span from the first block's offset must fit the run buffer. The first block itself is
    // not tested, so the result is at least 1.
    if (next.file != start.file || next.file_offset != end || next_end - start.file_offset > run_.buffer_size()) break;
    end = next_end;
  }
  return count;
}

void block_decoding::decode_run(std::size_t first, std::span<block_ptr> decoded) {
  outcome ignored;
  for (std::size_t i = 0; i < decoded.size();) {
    const std::size_t b = first + i;
    const std::size_t count = back_to_back(b, decoded.size() - i);
    // An empty lease, for a lone block or when memory is short, sends just this block through
    // decode_one; the next pass measures the run anew.
    const buffer_pool::lease input = count > 1 ? run_.take() : buffer_pool::lease(run_, nullptr);
    if (!input) {
      decoded[i++] = decode_one(b, ignored);
      continue;
    }
    const block_place start = layout_.place(b);
    const std::uint64_t from = std::uint64_t{start.file_offset} + block_header_skip;
    const block_place last = layout_.place(b + count - 1);
    const std::size_t wanted = static_cast<std::size_t>(last.file_offset + block_header_skip + input_size(last) - from);
    const std::size_t got = layout_.sources[start.file]->read_at(from, input.bytes(), wanted);
    for (std::size_t k = 0; k < count; ++k, ++i) {
      // Counted from the first block. With blocks at 1000, 1500 and 2300 and 1200 bytes got, at is
      // 0, 500 and 1300: the second has 700 bytes for decode_from to check, the third becomes
      // null.
      const std::size_t at = layout_.place(b + k).file_offset - start.file_offset;
      decoded[i] = at < got ? decode_from(b + k, input.bytes() + at, got - at, ignored) : nullptr;
    }
  }
}

}  // namespace honmon
