#include "salvage/surveyed_file.hpp"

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
  if (within >= magic_size && all_set(readable, 0, magic_size) && !read_data_header(header)) {
    return loss_cause::not_a_data_file;
  }
  if (within < header.size()) return loss_cause::cut_short;
  if (!all_read) return loss_cause::unreadable;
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

block_size_fact size_of(const block_input& input) {
  if (!input.whole) {
    const std::optional<block_size_evidence> own = size_from_own_tokens(input.view());
    if (!own) return {};
    return {own->size, true, own->ending};
  }
  if (input.token_count == 0) return {0, true, block_ending::literal_dropped};
  const std::uint8_t* tokens = input.bytes.data() + block_header_size;
  const std::size_t before_last = sum_of_token_lengths(tokens, input.token_count) + (input.token_count - 1);
  if (before_last % page_size == 0) return {before_last, true, block_ending::literal_dropped};
  return {before_last + 1, true, block_ending::literal_kept};
}

}  // namespace

surveyed_file survey_data_file(std::unique_ptr<data_source> source, std::string path,
                               std::optional<std::uint64_t> size, unsigned retries,
                               std::vector<byte_range> unreadable) {
  surveyed_file file;
  file.path = std::move(path);
  if (!source) {
    file.lost = loss_cause::missing;
    return file;
  }
  file.source = std::move(source);
  file.reader = std::make_unique<piece_reader>(*file.source, size.value_or(UINT64_MAX), retries, std::move(unreadable));
  file.lost = read_block_table(*file.reader, file);
  if (file.lost) return file;
  window_reader reader(*file.reader);
  block_input input;
  for (const std::uint32_t offset : file.block_offsets) {
    read_block(reader, offset, input);
    file.sizes.push_back(size_of(input));
    file.whole.push_back(input.whole);
  }
  return file;
}

}  // namespace honmon
