// The small pieces of the public API that every embedder meets: the names
// of the statuses and the memory sink's capacity.

#include <gtest/gtest.h>

#include <honmon/honmon.hpp>

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

// The names are compared with a table written out by hand, so a name changed in the library fails
// here. Nothing counts the enum's values: a new status is tested once it has its own row.
TEST(StatusName, NamesEveryStatus) {
  const std::pair<status, const char*> cases[] = {
      {status::ok, "ok"},
      {status::stopped, "stopped"},
      {status::index_not_opened, "index_not_opened"},
      {status::not_index_file, "not_index_file"},
      {status::index_cut_short, "index_cut_short"},
      {status::output_not_created, "output_not_created"},
      {status::output_in_use, "output_in_use"},
      {status::would_overwrite_input, "would_overwrite_input"},
      {status::output_is_standard_output, "output_is_standard_output"},
      {status::data_file_not_found, "data_file_not_found"},
      {status::not_data_file, "not_data_file"},
      {status::data_file_cut_short, "data_file_cut_short"},
      {status::write_failed, "write_failed"},
      {status::out_of_memory, "out_of_memory"},
      {status::invalid_argument, "invalid_argument"},
      {status::output_limit_reached, "output_limit_reached"},
  };
  for (const auto& [code, name] : cases) EXPECT_STREQ(status_name(code), name) << static_cast<int>(code);
}

// Hands all the pieces to the sink in one call. A piece is filled with its own position in the
// list, so {25, 15} becomes 25 zeros and 15 ones.
bool append(memory_sink& sink, std::initializer_list<std::size_t> piece_sizes) {
  std::vector<bytes> pieces;
  for (const std::size_t size : piece_sizes) pieces.emplace_back(size, static_cast<std::uint8_t>(pieces.size()));
  const std::vector<byte_span> spans(pieces.begin(), pieces.end());
  return sink.append(spans);
}

TEST(MemorySink, RefusesBytesPastItsCapacity) {
  memory_sink one_piece(100);
  EXPECT_FALSE(append(one_piece, {120}));
  EXPECT_TRUE(one_piece.bytes().empty());

  memory_sink in_steps(100);
  EXPECT_TRUE(append(in_steps, {60}));
  EXPECT_FALSE(append(in_steps, {60}));
  // The refused 60 must not have been counted: 60 bytes are held, and 25 + 15 brings them to 100,
  // which is still allowed.
  EXPECT_TRUE(append(in_steps, {25, 15}));  // exactly full
  EXPECT_FALSE(append(in_steps, {1}));
  EXPECT_EQ(in_steps.bytes().size(), 100u);

  // The first piece fits, but the two together, 120, do not. Whether the 50 stay in the sink is
  // left open; just the bound is checked.
  memory_sink across_pieces(100);
  EXPECT_FALSE(append(across_pieces, {50, 70}));
  EXPECT_LE(across_pieces.bytes().size(), 100u);
}

}  // namespace
}  // namespace honmon
