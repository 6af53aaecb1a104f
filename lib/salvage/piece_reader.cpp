/*
 * Reads ranges of a data file and marks byte by byte what was read, so that one bad spot costs no
 * more than its sector. A range is first asked for in one read, and only what that leaves is read
 * sector by sector, with retries. Sectors that fail join a list, guarded by a mutex, that later
 * reads consult before they go to the source.
 */
#include "salvage/piece_reader.hpp"

#include <algorithm>
#include <cstring>

#include <honmon/format.hpp>

namespace honmon {

namespace {

// A disc's sector: the unit that reads or fails as a whole.
constexpr std::uint64_t sector_size = page_size;

}  // namespace

std::size_t read_data_file_bytes(const data_source& source, std::uint64_t offset, std::uint8_t* dst,
                                 std::size_t length) {
  return source.read_at(offset, dst, length);
}

piece_reader::piece_reader(const data_source& source, std::uint64_t size, unsigned retries,
                           std::vector<byte_range> unreadable)
    : source_(source), size_(size), retries_(retries), unreadable_(std::move(unreadable)) {}

// Ranges are half-open, so ones that only touch do not overlap: a bad [2048, 4096) rules out
// [4000, 5000) but not [4096, 6144).
bool piece_reader::known_unreadable(std::uint64_t from, std::uint64_t to) {
  const std::lock_guard<std::mutex> hold(mutex_);
  return std::any_of(unreadable_.begin(), unreadable_.end(),
                     [&](const byte_range& bad) { return bad.begin < to && from < bad.end; });
}

void piece_reader::remember_unreadable(std::uint64_t from, std::uint64_t to) {
  const std::lock_guard<std::mutex> hold(mutex_);
  unreadable_.push_back({from, to});
}

std::size_t piece_reader::read_piece(std::uint64_t offset, std::uint8_t* dst, std::size_t length) const {
  // With retries_ at 0 there is still one attempt. A short read counts as a failure.
  for (unsigned attempt = 0; attempt <= retries_; ++attempt) {
    if (read_data_file_bytes(source_, offset, dst, length) == length) return length;
  }
  return 0;
}

bool piece_reader::read_whole(std::uint64_t offset, std::uint8_t* dst, std::size_t length) {
  // Comparing with size_ - offset avoids a sum that could wrap, and the test before it keeps the
  // subtraction from wrapping.
  if (offset > size_ || length > size_ - offset || known_unreadable(offset, offset + length)) return false;
  return read_data_file_bytes(source_, offset, dst, length) == length;
}

std::size_t piece_reader::read(std::uint64_t offset, std::uint8_t* dst, std::uint8_t* readable, std::size_t length,
                               bool& all_read) {
  all_read = true;
  if (length == 0) return 0;  // (an empty block table: no memory to mark)
  const std::size_t within =
      offset >= size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  std::memset(readable + within, 0, length - within);
  std::memset(dst + within, 0, length - within);
  std::size_t got = 0;
  // A known bad range anywhere inside leaves got at 0, and the loop below then still reads the
  // good sectors around it.
  if (!known_unreadable(offset, offset + within)) got = read_data_file_bytes(source_, offset, dst, within);
  std::memset(readable, 1, got);
  all_read = got == within;
  if (all_read) return within;
  // The rest, sector by sector.
  all_read = true;
  for (std::uint64_t at = offset + got; at < offset + within;) {
    // The first and last pieces may be partial sectors: with 2048-byte sectors, [3000, 6000) is
    // read as [3000, 4096) and [4096, 6000).
    const std::uint64_t sector_end = std::min((at / sector_size + 1) * sector_size, offset + within);
    const auto piece = static_cast<std::size_t>(sector_end - at);
    std::uint8_t* const into = dst + (at - offset);
    bool read = !known_unreadable(at, sector_end) && read_piece(at, into, piece) == piece;
    if (!read) {
      remember_unreadable(at, sector_end);
      // A failed attempt may have left some bytes here; unread bytes are handed back as zeros.
      std::memset(into, 0, piece);
      all_read = false;
    }
    std::memset(readable + (at - offset), read ? 1 : 0, piece);
    at = sector_end;
  }
  return within;
}

}  // namespace honmon
