#include "salvage/placement.hpp"

#include <honmon/block.hpp>

namespace honmon {

namespace {

// The size the record tells: end - start, or nothing for an end before the
// start (which would wrap to about 4 GiB).
std::uint64_t told_length(const entry_evidence& entry) {
  return entry.end >= entry.start ? std::uint64_t{entry.end} - entry.start : 0;
}

bool size_is_certain(const entry_evidence& entry) {
  if (entry.file_lost) return false;
  for (const block_size_fact& block : entry.blocks) {
    if (!block.from_own_tokens) return false;
  }
  return true;
}

std::uint64_t own_size(const entry_evidence& entry) {
  std::uint64_t size = 0;
  for (const block_size_fact& block : entry.blocks) size += *block.size;
  return size;
}

// The records agree with the set: the first live entry starts after the
// directory page, each next one where the one before ends, and each entry
// whose size its tokens tell has that size.
bool index_agrees(std::uint64_t page_bytes, const std::vector<entry_evidence>& entries) {
  std::uint64_t expected_start = page_bytes;
  for (const entry_evidence& entry : entries) {
    if (entry.start != expected_start || entry.end < entry.start) return false;
    if (size_is_certain(entry) && own_size(entry) != entry.end - entry.start) return false;
    expected_start = entry.end;
  }
  return true;
}

// The size every block but the last has, when all of those whose tokens tell
// theirs have one size (and at least one does), and how they end.
std::optional<block_size_fact> common_size(const std::vector<block_size_fact>& blocks) {
  std::optional<block_size_fact> common;
  for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
    const block_size_fact& block = blocks[b];
    if (!block.from_own_tokens) continue;
    if (!common) {
      common = block;
      continue;
    }
    if (*common->size != *block.size) return std::nullopt;
    if (common->ending != block.ending) common->ending = block_ending::unknown;
  }
  if (common) common->from_own_tokens = false;
  return common;
}

// The blocks' sizes and places inside an entry; `entry_size` when the index
// is to be believed.
std::vector<placed_block> place_blocks(const entry_evidence& entry, std::optional<std::uint64_t> entry_size) {
  std::vector<block_size_fact> sizes = entry.blocks;
  if (const std::optional<block_size_fact> common = common_size(sizes)) {
    for (std::size_t b = 0; b + 1 < sizes.size(); ++b) {
      if (!sizes[b].size) sizes[b] = *common;
    }
  }
  std::size_t unknown = 0;
  std::uint64_t known_bytes = 0;
  for (const block_size_fact& block : sizes) {
    if (block.size) {
      known_bytes += *block.size;
    } else {
      ++unknown;
    }
  }
  const std::uint64_t most_per_block = max_token_run * std::uint64_t{max_block_tokens};
  if (unknown == 1 && entry_size && *entry_size >= known_bytes && *entry_size - known_bytes <= most_per_block) {
    for (block_size_fact& block : sizes) {
      if (!block.size) block.size = *entry_size - known_bytes;
    }
  }
  std::vector<placed_block> placed(sizes.size());
  for (std::size_t b = 0; b < sizes.size(); ++b) placed[b].size = {sizes[b].size, sizes[b].ending, std::nullopt};
  // Forward from the entry's start up to the first block whose size is not
  // known (which still starts there); back from its end after the last.
  std::uint64_t at = 0;
  std::size_t b = 0;
  for (; b < sizes.size(); ++b) {
    placed[b].begin = at;
    if (!sizes[b].size) break;
    at += *sizes[b].size;
  }
  if (b == sizes.size() || !entry_size) return placed;
  std::uint64_t end = *entry_size;
  for (std::size_t back = sizes.size(); back > b + 1 && sizes[back - 1].size && *sizes[back - 1].size <= end; --back) {
    end -= *sizes[back - 1].size;
    placed[back - 1].begin = end;
  }
  return placed;
}

std::uint64_t placed_size(const entry_evidence& entry, const std::vector<placed_block>& blocks) {
  std::uint64_t size = 0;
  for (const placed_block& block : blocks) {
    if (!block.size.size) return told_length(entry);
    size += *block.size.size;
  }
  return size;
}

}  // namespace

set_placement place_entries(std::uint64_t page_bytes, const std::vector<entry_evidence>& entries) {
  set_placement result;
  result.index_agrees = index_agrees(page_bytes, entries);
  std::uint64_t at = page_bytes;
  bool uncertain_before = false;
  for (const entry_evidence& entry : entries) {
    placed_entry placed;
    const std::optional<std::uint64_t> told_size =
        result.index_agrees ? std::optional<std::uint64_t>(told_length(entry)) : std::nullopt;
    if (!entry.file_lost) placed.blocks = place_blocks(entry, told_size);
    const std::uint64_t size =
        told_size ? *told_size : (entry.file_lost ? told_length(entry) : placed_size(entry, placed.blocks));
    placed.begin = at;
    placed.end = at + size;
    placed.unplaced = uncertain_before;
    uncertain_before = uncertain_before || (!result.index_agrees && !size_is_certain(entry));
    at = placed.end;
    result.entries.push_back(std::move(placed));
  }
  return result;
}

}  // namespace honmon
