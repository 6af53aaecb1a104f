#pragma once
// Reads a data file around the ranges that do not read: a read that fails is
// made again in pieces of 2048 bytes at multiples of 2048 in the file (a
// disc's sectors), each failing piece tried again a few times, so that only
// the pieces that fail are lost. A piece that failed is remembered and not
// tried again; ranges known beforehand to be unreadable (a mapfile's) are
// never read.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <honmon/honmon.hpp>
#include <honmon/salvage.hpp>

namespace honmon {

class piece_reader {
 public:
  // `source` is the data file, `size` its size as it opened.
  piece_reader(const data_source& source, std::uint64_t size, unsigned retries, std::vector<byte_range> unreadable);

  std::uint64_t size() const { return size_; }
  // Reads `length` bytes at `offset` into `dst`, and sets `readable[i]` to 1
  // for each byte that was read and 0 for each that was not (past the end
  // of the file too). Returns how many of the bytes lie within the file;
  // `all_read` tells whether every one of those was read. Safe from several
  // threads at once.
  std::size_t read(std::uint64_t offset, std::uint8_t* dst, std::uint8_t* readable, std::size_t length,
                   bool& all_read);
  // The sound case first: whether the `length` bytes at `offset` lie in the
  // file and read at once.
  bool read_whole(std::uint64_t offset, std::uint8_t* dst, std::size_t length);

 private:
  bool known_unreadable(std::uint64_t from, std::uint64_t to);
  void remember_unreadable(std::uint64_t from, std::uint64_t to);
  std::size_t read_piece(std::uint64_t offset, std::uint8_t* dst, std::size_t length) const;

  const data_source& source_;
  std::uint64_t size_;
  unsigned retries_;
  std::mutex mutex_;
  std::vector<byte_range> unreadable_;  // in no order; few
};

// The one way a salvage reads a data file's bytes: positional reads.
std::size_t read_data_file_bytes(const data_source& source, std::uint64_t offset, std::uint8_t* dst,
                                 std::size_t length);

}  // namespace honmon
