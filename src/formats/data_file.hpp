#pragma once
// A data file: a 64-byte header (magic "SSEDDATA", block count at offset 22),
// a block table of absolute block offsets, and the blocks themselves, each a
// token count, a fill byte and the tokens.

#include <cstddef>
#include <cstdint>

#include "formats/block_decoder.hpp"
#include "formats/byte_io.hpp"

namespace honmon {

inline constexpr std::size_t data_header_size = 64;

enum class decode_status {
  ok,
  not_data_file,  // the magic is wrong (or the file is too short to hold it)
  truncated,      // the file ends before a header, table, block or token
  no_memory,      // the block table or a buffer could not be allocated
  write_failed,   // the output sink refused bytes
};

struct decode_options {
  block_decoder_fn decode = decode_block;
  // Blocks are decoded by this many workers at once; the output is appended
  // in block order all the same.
  unsigned workers = 1;
};

// Checks the magic, then decodes every block in table order and appends the
// bytes to `output`. After a failure the output holds every block before the
// failing one, and nothing after it.
decode_status decode_data_file(const data_source& source, output_sink& output,
                               const decode_options& options = {});

}  // namespace honmon
