/*
 * Opens a data file for salvage and learns what its blocks tell of their sizes. open_data_file
 * reads the header and block table or records why the file is lost. survey_blocks then fills in
 * sizes and ends for a range of blocks, and may run for several ranges at once. infer_token_counts
 * comes last, when the whole file is surveyed, and works out unread token counts from where the
 * next block begins.
 */
#include "salvage/surveyed_file.hpp"

#include <algorithm>

#include <honmon/format.hpp>

#include "format/data_header.hpp"
#include "salvage/block_input.hpp"

namespace honmon {

namespace {

bool all_set(const std::vector<std::uint8_t>& readable, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (readable[i] == 0) return false;
  }
  return true;
}

// The header and the block table, or why they cannot be had.
std::optional<loss_cause> read_block_table(piece_reader& reader, surveyed_file& file) {
  std::vector<std::uint8_t> header(data_header_size);
  std::vector<std::uint8_t> readable(data_header_size);
  bool all_read = false;
  const std::size_t within = reader.read(0, header.data(), readable.data(), header.size(), all_read);
  const std::size_t magic_size = data_magic.size();
  // Judged first, so a file with a wrong start is not called cut short or unreadable when its
  // magic bytes could be read.
  if (within >= magic_size && all_set(readable, 0, magic_size) && !read_data_header(header)) {
    return loss_cause::not_a_data_file;
  }
  if (within < header.size()) return loss_cause::cut_short;
  if (!all_read) return loss_cause::unreadable;
  // A header that was read whole but did not parse has returned above, so there is a value here.
  const std::size_t count = *read_data_header(header);
  std::vector<std::uint8_t> table(block_table_entry_size * count);
  readable.resize(table.size());
  if (reader.read(data_header_size, table.data(), readable.data(), table.size(), all_read) < table.size()) {
    return loss_cause::cut_short;
  }
  if (!all_read) return loss_cause::unreadable;
  const block_table blocks{table.data(), count};
  for (std::size_t b = 0; b < count; ++b) file.block_offsets.push_back(static_cast<std::uint32_t>(blocks.offset(b)));
  return std::nullopt;
}

block_size_fact size_of(const block_input& input, std::optional<std::uint32_t> token_count = std::nullopt) {
  if (!input.whole) {
    const std::optional<block_size_evidence> own = size_from_own_tokens(input.view(), token_count);
    if (!own) return {};
    // A size from a count told by the table is not the block's own word.
    return {own->size, !token_count.has_value(), own->ending};
  }
  // Also keeps token_count - 1 below from wrapping.
  if (input.token_count == 0) return {0, true, block_ending::literal_dropped};
  const std::uint8_t* tokens = input.bytes + block_header_size;
  // The matches and every literal but the last. Three tokens of lengths 10, 20 and 30 give 60 + 2
  // = 62. Unless that is a multiple of page_size, the last literal counts too and the size is 63.
  const std::size_t before_last = sum_of_token_lengths(tokens, input.token_count) + (input.token_count - 1);
  if (before_last % page_size == 0) return {before_last, true, block_ending::literal_dropped};
  return {before_last + 1, true, block_ending::literal_kept};
}

}  // namespace

surveyed_file open_data_file(std::unique_ptr<data_source> source, std::string path, std::optional<std::uint64_t> size,
                             unsigned retries, std::vector<byte_range> unreadable) {
  surveyed_file file;
  file.path = std::move(path);
  if (!source) {
    file.lost = loss_cause::missing;
    return file;
  }
  file.source = std::move(source);
  // UINT64_MAX stands for an unknown size; infer_token_counts tests for it.
  file.reader = std::make_unique<piece_reader>(*file.source, size.value_or(UINT64_MAX), retries, std::move(unreadable));
  file.lost = read_block_table(*file.reader, file);
  if (!file.lost) {
    // Sized once here, so that survey tasks can write their elements without moving the vectors.
    file.sizes.resize(file.block_offsets.size());
    file.ends.resize(file.block_offsets.size());
    file.counts.resize(file.block_offsets.size());
  }
  return file;
}

void survey_blocks(surveyed_file& file, std::size_t from, std::size_t to) {
  window_reader reader(*file.reader);
  block_input input;
  for (std::size_t b = from; b < to; ++b) {
    read_block(reader, file.block_offsets[b], input);
    file.sizes[b] = size_of(input);
    // An end of 0 marks a block whose token count could not be read.
    file.ends[b] = input.count_read ? file.block_offsets[b] + block_prefix_size + token_size * input.token_count : 0;
  }
}

void infer_token_counts(surveyed_file& file) {
  const std::vector<std::uint32_t>& offsets = file.block_offsets;
  // The table may be out of order or repeat an offset, so the starts are sorted and made unique.
  std::vector<std::uint64_t> starts(offsets.begin(), offsets.end());
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // Where the next block of the file begins, or the file's end.
  const auto next_start = [&](std::uint64_t offset) -> std::optional<std::uint64_t> {
    const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
    if (next != starts.end()) return *next;
    if (file.reader->size() == UINT64_MAX) return std::nullopt;
    return file.reader->size();
  };
  bool any_read = false;
  for (std::size_t b = 0; b < offsets.size(); ++b) {
    if (file.ends[b] == 0) continue;
    // One block that does not end exactly where the next begins shows that the blocks are not
    // packed, and nothing is inferred. An unknown end of file counts as a mismatch too.
    if (next_start(offsets[b]) != file.ends[b]) return;
    any_read = true;
  }
  if (!any_read) return;
  window_reader reader(*file.reader);
  block_input input;
  for (std::size_t b = 0; b < offsets.size(); ++b) {
    if (file.ends[b] != 0) continue;
    const std::optional<std::uint64_t> next = next_start(offsets[b]);
    if (!next || *next < offsets[b] + block_prefix_size) continue;
    const std::uint64_t token_bytes = *next - offsets[b] - block_prefix_size;
    // The gap must hold a whole number of tokens, no more than a block may have.
    if (token_bytes % token_size != 0 || token_bytes / token_size > max_block_tokens) continue;
    file.counts[b] = static_cast<std::uint32_t>(token_bytes / token_size);
    file.ends[b] = *next;
    // Read again, now with the count, so that the tokens can be used for the size.
    read_block(reader, offsets[b], input, file.counts[b]);
    file.sizes[b] = size_of(input, file.counts[b]);
  }
}

}  // namespace honmon
