#pragma once
// A block decoder for blocks of which some bytes could not be read: it tells,
// byte by byte, which of the decoded bytes are known. Nothing is guessed: a
// byte is known only when every token byte it depends on was read.
//
// The tokens before the first lost length field decode as usual. When the
// block's decoded size is known (from its own length fields, or from outside)
// and so is its token count, the tokens after the last lost length field are
// placed back from the block's end and decode too: each literal is known,
// and each copied byte is known wherever its source is. Where the bytes
// before the last literal may or may not fill whole pages (a size that is a
// multiple of 2048, whose last literal may have been dropped or kept), both
// placements are decoded, and only the bytes on which they agree are known.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace honmon {

// How a block whose size is a whole number of pages ended: its last token's
// literal dropped (the bytes before it filled the pages) or kept (they were
// one short).
enum class block_ending { unknown, literal_dropped, literal_kept };

// A block as far as it could be read: its bytes from the token count on (the
// count, the fill byte, then the tokens), and for each of them whether it was
// read. Bytes past `bytes.size()` are not in the file at all.
struct partly_read_block {
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint8_t> readable;  // as many as `bytes`: non-zero where the byte was read
};

// What is known of a block's decoded size, and of its token count when its
// own did not read.
struct block_size_evidence {
  std::optional<std::size_t> size;
  block_ending ending = block_ending::unknown;  // matters only for a size of whole pages
  std::optional<std::uint32_t> token_count;     // used only when the block's own count did not read
};

// The block's decoded size and ending from its token count (its own, or else
// `token_count`) and its length fields, when all of them were read.
std::optional<block_size_evidence> size_from_own_tokens(const partly_read_block& block,
                                                        std::optional<std::uint32_t> token_count = std::nullopt);

struct tracked_block {
  std::vector<std::uint8_t> bytes;  // 0 where unknown
  std::vector<std::uint8_t> known;  // 1 where the byte is known, 0 where not
  // Whether bytes.size() is the block's decoded size; otherwise it is what
  // the tokens before the first lost length field produced, and the block's
  // true size is not known.
  bool size_known = false;
};

// Decodes what can be known of `block`. `outside` is what is known of its
// size by other means; its own length fields, when they were all read, win.
tracked_block decode_tracking(const partly_read_block& block, const block_size_evidence& outside);

}  // namespace honmon
