#include <honmon/pack.hpp>

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>
#include <thread>

#include <honmon/format.hpp>

#include "format/big_endian.hpp"

namespace honmon {

namespace {

constexpr unsigned longest_copy = max_copy_length;
constexpr unsigned hash_bits = 15;
constexpr unsigned chain_depth = 48;
constexpr std::size_t short_distance_scan = 16;

std::uint8_t most_frequent_byte(std::span<const std::uint8_t> content) {
  std::array<std::size_t, 256> counts{};
  for (std::uint8_t b : content) ++counts[b];
  return static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

}  // namespace

// Finds the longest copy for each position of a block, searching the window
// (fill bytes included) through hash chains of 3-byte prefixes. The tables
// serve block after block: positions are numbered on from block to block,
// and an entry below the current block's first number is simply empty, so
// that no table is cleared between blocks.
//
// With match_policy::nearest it takes, of the longest copies, the nearest,
// near copies included, as a simple classic encoder does.
class match_finder {
 public:
  explicit match_finder(match_policy policy)
      : policy_(policy), head_(std::size_t{1} << hash_bits, -1), last_pair_(65536, -1) {
    last_byte_.fill(-1);
  }

  void start_block(std::span<const std::uint8_t> content, std::uint8_t fill) {
    base_ += static_cast<long>(content_.size());
    content_ = content;
    fill_ = fill;
    if (previous_.size() < content.size()) previous_.resize(content.size());
  }

  struct match {
    unsigned length = 0;
    std::size_t distance = window_size;
  };

  match longest_at(std::size_t pos, unsigned limit) const {
    match best;
    if (limit == 0) return best;
    consider_fill_run(pos, limit, best);
    if (pos + 2 < content_.size()) {
      unsigned depth = chain_depth;
      for (long candidate = head_[hash_at(pos)]; candidate >= base_ && depth-- > 0;
           candidate = previous_[local(candidate)]) {
        const std::size_t distance = pos - local(candidate);
        if (distance > window_size) break;
        consider(pos, distance, limit, best);
        if (best.length == limit && (nearest() || best.distance >= 64)) return best;
      }
    }
    if (best.length < 3) consider_short_matches(pos, limit, best);
    return best;
  }

  void insert(std::size_t pos) {
    // The byte and pair tables trail by the short distances, so that what
    // they offer is never a copy closer than 16 bytes, which decodes slower.
    const std::size_t lag = nearest() ? 0 : short_distance_scan;
    if (pos >= lag) {
      const std::size_t lagged = pos - lag;
      last_byte_[content_[lagged]] = global(lagged);
      if (lagged + 1 < content_.size()) last_pair_[pair_at(lagged)] = global(lagged);
    }
    if (pos + 2 >= content_.size()) return;
    const unsigned h = hash_at(pos);
    previous_[pos] = head_[h];
    head_[h] = global(pos);
  }

 private:
  // One- and two-byte copies gain as much as any longer token's literal, and
  // nearly always exist farther back than the nearest few bytes.
  void consider_short_matches(std::size_t pos, unsigned limit, match& best) const {
    const long candidates[2] = {pos + 1 < content_.size() ? last_pair_[pair_at(pos)] : -1,
                                last_byte_[content_[pos]]};
    for (long candidate : candidates) {
      if (candidate < base_) continue;
      const std::size_t distance = pos - local(candidate);
      if (distance <= window_size) consider(pos, distance, limit, best);
    }
    if (best.length >= 2 && !nearest()) return;
    for (std::size_t distance = 1; distance <= std::min(pos, short_distance_scan); ++distance) {
      consider(pos, distance, limit, best);
    }
  }

  long global(std::size_t pos) const { return base_ + static_cast<long>(pos); }
  std::size_t local(long position) const { return static_cast<std::size_t>(position - base_); }

  unsigned pair_at(std::size_t pos) const { return content_[pos] | (unsigned{content_[pos + 1]} << 8); }

  unsigned hash_at(std::size_t pos) const {
    const std::uint32_t v = content_[pos] | (std::uint32_t{content_[pos + 1]} << 8) | (std::uint32_t{content_[pos + 2]} << 16);
    return (v * 2654435761u) >> (32 - hash_bits);
  }

  // The byte a copy from `distance` back reads at `pos`: cells the block has
  // not written yet hold the fill byte.
  std::uint8_t source_byte(std::size_t pos, std::size_t distance) const {
    return pos < distance ? fill_ : content_[pos - distance];
  }

  void consider(std::size_t pos, std::size_t distance, unsigned limit, match& best) const {
    unsigned length = 0;
    while (length < limit && content_[pos + length] == source_byte(pos + length, distance)) ++length;
    // Of two copies as long, the farther one decodes faster when the nearer
    // reads bytes written only a token or two before.
    constexpr std::size_t recent = 64;
    const bool farther_tie = length == best.length && best.distance < recent && distance >= recent;
    const bool nearer_tie = length == best.length && length > 0 && distance < best.distance;
    if (length > best.length || (nearest() ? nearer_tie : farther_tie)) best = {length, distance};
  }

  // Before the block has produced a whole window, the farthest distance
  // reads fill bytes.
  void consider_fill_run(std::size_t pos, unsigned limit, match& best) const {
    if (pos >= window_size) return;
    consider(pos, window_size, static_cast<unsigned>(std::min<std::size_t>(limit, window_size - pos)), best);
  }

  bool nearest() const { return policy_ == match_policy::nearest; }

  match_policy policy_;
  std::span<const std::uint8_t> content_;
  std::uint8_t fill_ = 0;
  long base_ = 0;
  std::vector<long> head_;
  std::vector<long> previous_;
  std::vector<long> last_pair_;
  std::array<long, 256> last_byte_;
};

block_encoder::block_encoder(match_policy policy) : finder_(std::make_unique<match_finder>(policy)) {}
block_encoder::~block_encoder() = default;

raw_block encode_block(std::span<const std::uint8_t> content) { return block_encoder().encode(content); }

raw_block block_encoder::encode(std::span<const std::uint8_t> content) {
  const std::size_t size = content.size();
  if (size % page_size == 1) throw std::invalid_argument("block size one more than a page multiple");
  raw_block block{most_frequent_byte(content), {}};
  block.tokens.reserve(size);
  match_finder& finder = *finder_;
  finder.start_block(content, block.fill);

  for (std::size_t pos = 0; pos < size;) {
    // Every token ends with a literal, so the copy stops one byte short of
    // the block's end.
    const auto limit = static_cast<unsigned>(std::min<std::size_t>(longest_copy, size - 1 - pos));
    const auto found = finder.longest_at(pos, limit);
    append_token(block.tokens, {static_cast<unsigned>(window_size - found.distance), found.length,
                                content[pos + found.length]});
    for (std::size_t i = 0; i <= found.length; ++i) finder.insert(pos + i);
    pos += found.length + 1;
  }
  // A block of whole pages would lose its last literal: end it with a token
  // that copies nothing and whose literal is dropped.
  if (size != 0 && size % page_size == 0) append_token(block.tokens, {0, 0, 0});
  return block;
}

std::vector<std::size_t> plan_block_sizes(std::size_t total, std::size_t block_size) {
  if (block_size < min_block_size || block_size > max_block_size) {
    throw std::invalid_argument("block size out of range");
  }
  if (total == 1) throw std::invalid_argument("a single byte cannot be a data file");
  std::vector<std::size_t> sizes;
  for (std::size_t left = total; left > 0;) {
    std::size_t size = std::min(block_size, left);
    // Neither this block nor a lone last byte may be one more than a page
    // multiple; at most two steps back avoid both.
    while (size % page_size == 1 || left - size == 1) --size;
    sizes.push_back(size);
    left -= size;
  }
  return sizes;
}

std::vector<raw_block> encode_pieces(std::span<const std::uint8_t> content, std::span<const std::size_t> sizes,
                                     match_policy policy) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0, i = 0; i < sizes.size(); at += sizes[i++]) starts.push_back(at);
  if (!sizes.empty() && starts.back() + sizes.back() != content.size()) {
    throw std::invalid_argument("the block sizes do not add up to the content");
  }

  // Blocks are independent: threads encode interleaved shares of them.
  // Threads pay off for a megabyte or more each.
  constexpr std::size_t bytes_per_thread = std::size_t{1} << 20;
  const std::size_t threads = std::clamp<std::size_t>(
      std::thread::hardware_concurrency(), 1, std::min<std::size_t>(8, content.size() / bytes_per_thread + 1));
  std::vector<raw_block> blocks(sizes.size());
  auto encode_share = [&](std::size_t first) {
    block_encoder encoder(policy);
    for (std::size_t i = first; i < sizes.size(); i += threads) {
      blocks[i] = encoder.encode(content.subspan(starts[i], sizes[i]));
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(encode_share, t);
  encode_share(0);
  for (std::thread& worker : workers) worker.join();
  return blocks;
}

std::vector<raw_block> encode_blocks(std::span<const std::uint8_t> content, std::size_t block_size,
                                     match_policy policy) {
  return encode_pieces(content, plan_block_sizes(content.size(), block_size), policy);
}

data_file_stream::data_file_stream(std::uint64_t content_size, std::size_t block_size, match_policy policy)
    : policy_(policy) {
  // More than 65535 blocks of the largest size stand for no data file.
  if (content_size > std::uint64_t{max_blocks} * max_block_size) throw std::invalid_argument("more than 65535 blocks");
  sizes_ = plan_block_sizes(static_cast<std::size_t>(content_size), block_size);
  if (sizes_.size() > max_blocks) throw std::invalid_argument("more than 65535 blocks");
  head_ = data_file_head(sizes_.size());
  file_size_ = head_.size();
}

std::size_t data_file_stream::next_content_size(std::size_t blocks) const {
  std::size_t bytes = 0;
  for (std::size_t i = next_; i < sizes_.size() && i < next_ + blocks; ++i) bytes += sizes_[i];
  return bytes;
}

std::vector<std::uint8_t> data_file_stream::encode_next(std::span<const std::uint8_t> content) {
  std::size_t count = 0;
  for (std::size_t bytes = 0; bytes < content.size() && next_ + count < sizes_.size(); ++count) {
    bytes += sizes_[next_ + count];
  }
  const std::vector<raw_block> blocks =
      encode_pieces(content, std::span<const std::size_t>(sizes_).subspan(next_, count), policy_);
  std::vector<std::uint8_t> bytes;
  for (const raw_block& block : blocks) {
    set_block_offset(head_, next_++, file_size_ + bytes.size());
    append_block(bytes, block);
  }
  file_size_ += bytes.size();
  return bytes;
}

unsized_data_file_stream::unsized_data_file_stream(std::size_t block_size, match_policy policy)
    : block_size_(block_size), policy_(policy), head_(data_file_head(max_blocks)), file_size_(head_.size()) {
  (void)plan_block_sizes(0, block_size);  // the block size's range
}

std::vector<std::uint8_t> unsized_data_file_stream::encode(std::span<const std::size_t> sizes) {
  if (blocks_ + sizes.size() > max_blocks) throw std::invalid_argument("more than 65535 blocks");
  const std::size_t bytes_taken = std::accumulate(sizes.begin(), sizes.end(), std::size_t{0});
  const std::vector<raw_block> blocks =
      encode_pieces(std::span<const std::uint8_t>(pending_).first(bytes_taken), sizes, policy_);
  std::vector<std::uint8_t> bytes;
  for (const raw_block& block : blocks) {
    set_block_offset(head_, blocks_++, file_size_ + bytes.size());
    append_block(bytes, block);
  }
  file_size_ += bytes.size();
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bytes_taken));
  store_be16(&head_[data_block_count_offset], static_cast<std::uint16_t>(blocks_));
  return bytes;
}

std::vector<std::uint8_t> unsized_data_file_stream::add(std::span<const std::uint8_t> content) {
  pending_.insert(pending_.end(), content.begin(), content.end());
  content_size_ += content.size();
  // While two more bytes than a whole block follow, plan_block_sizes gives
  // that block its full size (one less when that is a page multiple plus
  // one), whatever the content's end.
  const std::size_t full = block_size_ % page_size == 1 ? block_size_ - 1 : block_size_;
  std::vector<std::size_t> sizes;
  for (std::size_t left = pending_.size(); left >= block_size_ + 2; left -= full) sizes.push_back(full);
  // Most small pieces complete no block: nothing to encode, and no asking
  // the system for its CPUs (a file read each time).
  if (sizes.empty()) return {};
  return encode(sizes);
}

std::vector<std::uint8_t> unsized_data_file_stream::finish() {
  if (content_size_ == 1) throw std::invalid_argument("a single byte cannot be a data file");
  return encode(plan_block_sizes(pending_.size(), block_size_));
}

std::vector<std::uint8_t> encode_data_file(std::span<const std::uint8_t> content, std::size_t block_size,
                                           match_policy policy) {
  if (plan_block_sizes(content.size(), block_size).size() > max_blocks) {
    throw std::invalid_argument("more than 65535 blocks");
  }
  return assemble_data_file(encode_blocks(content, block_size, policy));
}

}  // namespace honmon
