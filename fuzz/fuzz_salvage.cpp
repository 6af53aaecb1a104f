// The decoder that tracks unknown bytes against the plain reference decoder
// on arbitrary blocks with arbitrary bytes lost: every byte it calls known
// is the plain decoder's, and a size it calls known is the block's size.
//
// The input: a byte of choices (bit 0: the block's size is told from
// outside; bit 1: so is its token count), a byte giving how many ranges are
// lost (up to 4), two bytes for each (where it starts and how long it is),
// then the fill byte and the tokens.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <honmon/block.hpp>
#include <honmon/format.hpp>

#include "reference/reference_decoder.hpp"
#include "salvage/tracking_decoder.hpp"

namespace {

using namespace honmon;

struct fuzzed_block {
  std::uint8_t choices = 0;
  std::vector<std::pair<std::size_t, std::size_t>> lost;  // [from, to) of `bytes`
  std::vector<std::uint8_t> bytes;                         // the count, the fill byte, the tokens
  std::uint32_t count = 0;
};

bool parse(const std::uint8_t* data, std::size_t size, fuzzed_block& block) {
  if (size < 3) return false;
  block.choices = data[0];
  const std::size_t ranges = data[1] % 5u;
  std::size_t at = 2;
  if (size < at + 2 * ranges + 1) return false;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> raw;
  for (std::size_t r = 0; r < ranges; ++r, at += 2) raw.emplace_back(data[at], data[at + 1]);
  const std::uint8_t fill = data[at++];
  block.count = static_cast<std::uint32_t>(std::min<std::size_t>((size - at) / token_size, max_block_tokens));
  block.bytes.assign(block_header_size + token_size * block.count, 0);
  block.bytes[0] = static_cast<std::uint8_t>(block.count >> 8);
  block.bytes[1] = static_cast<std::uint8_t>(block.count);
  block.bytes[2] = fill;
  std::copy(data + at, data + at + token_size * block.count, block.bytes.begin() + block_header_size);
  // A range's start is spread over the whole block, its length up to 255.
  for (const auto& [where, length] : raw) {
    const std::size_t from = block.bytes.size() * where / 256;
    block.lost.emplace_back(from, std::min(block.bytes.size(), from + length));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzed_block block;
  if (!parse(data, size, block)) return 0;
  const std::uint8_t* tokens = block.bytes.data() + block_header_size;
  std::vector<std::uint8_t> plain(block_buffer_size(block.count));
  const std::size_t plain_size = reference_decode_block({tokens, block.count, block.bytes[2]}, plain.data());

  // The lost bytes are scrambled, as a failed read may leave them, so that
  // none of them can be used unseen.
  std::vector<std::uint8_t> bytes = block.bytes;
  std::vector<std::uint8_t> readable(bytes.size(), 1);
  for (const auto& [from, to] : block.lost) {
    for (std::size_t i = from; i < to; ++i) {
      readable[i] = 0;
      bytes[i] = static_cast<std::uint8_t>(bytes[i] * 7 + 13);
    }
  }
  block_size_evidence outside;
  if ((block.choices & 1) != 0) outside.size = plain_size;
  if ((block.choices & 2) != 0) outside.token_count = block.count;
  const tracked_block decoded = decode_tracking({bytes, readable}, outside);

  if (decoded.bytes.size() != decoded.known.size()) __builtin_trap();
  if (decoded.size_known ? decoded.bytes.size() != plain_size : decoded.bytes.size() > plain_size) __builtin_trap();
  for (std::size_t i = 0; i < decoded.bytes.size(); ++i) {
    if (decoded.known[i] != 0 && decoded.bytes[i] != plain[window_size + i]) __builtin_trap();
  }
  return 0;
}
