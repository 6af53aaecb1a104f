#include "salvage/tracking_decoder.hpp"

#include <honmon/format.hpp>

namespace honmon {

namespace {

// One token as far as it was read.
struct read_token {
  bool length_known = false;
  bool offset_known = false;
  bool literal_known = false;
  unsigned offset = 0;
  unsigned length = 0;
  std::uint8_t literal = 0;
};

class block_fields {
 public:
  explicit block_fields(const partly_read_block& block) : block_(block) {}

  bool has(std::size_t at) const { return at < block_.bytes.size() && block_.readable[at] != 0; }
  std::optional<std::uint32_t> token_count() const {
    if (!has(0) || !has(1)) return std::nullopt;
    return (std::uint32_t{block_.bytes[0]} << 8) | block_.bytes[1];
  }
  std::optional<std::uint8_t> fill() const {
    if (!has(2)) return std::nullopt;
    return block_.bytes[2];
  }
  read_token token(std::size_t j) const {
    const std::size_t at = block_header_size + token_size * j;
    read_token t;
    t.length_known = has(at + 1);
    t.offset_known = has(at) && t.length_known;
    t.literal_known = has(at + 2);
    if (t.length_known) t.length = block_.bytes[at + 1] & 0x0F;
    if (t.offset_known) t.offset = (unsigned{block_.bytes[at]} << 4) | (block_.bytes[at + 1] >> 4);
    if (t.literal_known) t.literal = block_.bytes[at + 2];
    return t;
  }

 private:
  const partly_read_block& block_;
};

// The decoded bytes so far and what is known of them, in a flat buffer:
// window cell (pos + offset) mod 4080 holds the byte produced
// 4080 - (offset mod 4080) positions back, or the fill byte before the
// block had produced that many.
class tracked_output {
 public:
  tracked_output(std::size_t size, std::optional<std::uint8_t> fill)
      : fill_(fill.value_or(0)), fill_known_(fill.has_value()) {
    out_.bytes.assign(size, 0);
    out_.known.assign(size, 0);
  }

  std::size_t size() const { return out_.bytes.size(); }

  // Token `t` placed at output position `at`; bytes at or past the end are
  // not the block's. Returns the position after its literal.
  std::size_t place(const read_token& t, std::size_t at, bool with_literal) {
    const std::size_t distance = window_size - t.offset % window_size;
    for (unsigned i = 0; i < t.length; ++i, ++at) {
      if (at >= size()) return at;
      if (at >= distance) {
        out_.bytes[at] = out_.bytes[at - distance];
        out_.known[at] = t.offset_known && out_.known[at - distance] != 0;
      } else {
        out_.bytes[at] = fill_;
        out_.known[at] = t.offset_known && fill_known_;
      }
      if (out_.known[at] == 0) out_.bytes[at] = 0;
    }
    if (!with_literal) return at;
    if (at < size()) {
      out_.bytes[at] = t.literal_known ? t.literal : 0;
      out_.known[at] = t.literal_known;
    }
    return at + 1;
  }

  void resize(std::size_t size) {
    out_.bytes.resize(size);
    out_.known.resize(size);
  }
  tracked_block& result() { return out_; }

 private:
  tracked_block out_;
  std::uint8_t fill_;
  bool fill_known_;
};

bool ends_on_a_page(std::size_t produced) { return produced % page_size == 0; }

// The tokens from the last lost length field's successor on, placed back
// from the block's end: where the first of them begins under `ending`, or
// nothing when that ending cannot have made `size`, or leaves the lost
// tokens between `gap_from` and it too few or too many bytes.
std::optional<std::size_t> tail_start(std::size_t size, block_ending ending, std::size_t tail_bytes,
                                      std::size_t gap_from, std::size_t gap_tokens) {
  // The bytes produced before the last literal: all of them, or one fewer.
  const std::size_t before_last = ending == block_ending::literal_dropped ? size : size - 1;
  if (size == 0 || (ending == block_ending::literal_dropped) != ends_on_a_page(before_last)) return std::nullopt;
  // tail_bytes counts every literal of the tail, the last one too.
  const std::size_t tail_end = before_last + 1;
  if (tail_bytes > tail_end || tail_end - tail_bytes < gap_from) return std::nullopt;
  const std::size_t start = tail_end - tail_bytes;
  const std::size_t gap = start - gap_from;
  if (gap < gap_tokens || gap > gap_tokens * (max_copy_length + 1)) return std::nullopt;
  return start;
}

}  // namespace

std::optional<block_size_evidence> size_from_own_tokens(const partly_read_block& block,
                                                        std::optional<std::uint32_t> token_count) {
  const block_fields fields(block);
  std::optional<std::uint32_t> count = fields.token_count();
  if (!count) count = token_count;
  if (!count) return std::nullopt;
  if (*count == 0) return block_size_evidence{0, block_ending::literal_dropped, std::nullopt};
  std::size_t lengths = 0;
  for (std::uint32_t j = 0; j < *count; ++j) {
    const read_token t = fields.token(j);
    if (!t.length_known) return std::nullopt;
    lengths += t.length;
  }
  const std::size_t before_last = lengths + (*count - 1);
  if (ends_on_a_page(before_last)) return block_size_evidence{before_last, block_ending::literal_dropped, std::nullopt};
  return block_size_evidence{before_last + 1, block_ending::literal_kept, std::nullopt};
}

tracked_block decode_tracking(const partly_read_block& block, const block_size_evidence& outside) {
  const block_fields fields(block);
  std::optional<std::uint32_t> count = fields.token_count();
  if (!count) count = outside.token_count;
  block_size_evidence evidence = size_from_own_tokens(block, count).value_or(outside);
  // Without a count or a size nothing tells where the block ends: its tokens
  // could run on into bytes that are not its own.
  if (!count && !evidence.size) return {};
  // Without a count, a block ends where its size says, or at the first lost
  // length field; tokens past the block's end decode past its size, which
  // is cut off.
  const std::size_t limit = count ? *count : static_cast<std::size_t>(-1);
  const std::size_t capacity = evidence.size ? *evidence.size : (max_copy_length + 1) * std::size_t{max_block_tokens};
  tracked_output out(capacity, fields.fill());

  std::size_t at = 0;
  std::size_t j = 0;
  for (; j < limit && at < capacity; ++j) {
    const read_token t = fields.token(j);
    if (!t.length_known) break;
    const bool last = count && j + 1 == *count;
    const bool dropped = last && ends_on_a_page(at + t.length);
    at = out.place(t, at, !dropped);
  }
  if (j == limit || (evidence.size && at >= capacity)) {
    // Every token decoded: the block's size is what they made.
    out.resize(evidence.size ? capacity : at);
    out.result().size_known = true;
    return std::move(out.result());
  }
  if (!evidence.size) {
    out.resize(at);
    return std::move(out.result());
  }
  out.result().size_known = true;
  if (!count) return std::move(out.result());

  // The tokens after the last lost length field, placed back from the end.
  const std::size_t first_lost = j;
  std::size_t tail_from = *count;
  std::size_t tail_bytes = 0;
  while (tail_from > first_lost + 1 && fields.token(tail_from - 1).length_known) {
    --tail_from;
    tail_bytes += fields.token(tail_from).length + 1;
  }
  if (tail_from == *count) return std::move(out.result());
  const std::size_t gap_tokens = tail_from - first_lost;
  std::vector<tracked_block> placements;
  for (const block_ending ending : {block_ending::literal_dropped, block_ending::literal_kept}) {
    if (evidence.ending != block_ending::unknown && evidence.ending != ending) continue;
    const std::optional<std::size_t> start = tail_start(*evidence.size, ending, tail_bytes, at, gap_tokens);
    if (!start) continue;
    tracked_output placed = out;
    std::size_t here = *start;
    for (std::size_t k = tail_from; k < *count; ++k) {
      const bool last = k + 1 == *count;
      here = placed.place(fields.token(k), here, !(last && ending == block_ending::literal_dropped));
    }
    placements.push_back(std::move(placed.result()));
  }
  if (placements.empty()) return std::move(out.result());
  tracked_block& agreed = placements[0];
  for (std::size_t p = 1; p < placements.size(); ++p) {
    for (std::size_t i = at; i < agreed.bytes.size(); ++i) {
      const bool same = agreed.known[i] != 0 && placements[p].known[i] != 0 && agreed.bytes[i] == placements[p].bytes[i];
      if (!same) {
        agreed.known[i] = 0;
        agreed.bytes[i] = 0;
      }
    }
  }
  return std::move(agreed);
}

}  // namespace honmon
