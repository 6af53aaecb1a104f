#pragma once
// A worker's window onto a data file: blocks and their tokens are served in
// place from a source in memory, or from large positional reads into the
// window, instead of a read per block or per token. Nothing is mapped: a
// read error or a file cut short is a short read, never a signal.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include <honmon/honmon.hpp>

namespace honmon {

class block_reader {
 public:
  // Large enough for a block header and 65535 tokens in one view.
  static constexpr std::size_t usual_capacity = 256 * 1024;
  // For a thread that reads a whole set alone: fewer, larger reads.
  static constexpr std::size_t large_capacity = 1024 * 1024;

  // Reads nothing until it is given a source.
  explicit block_reader(std::size_t capacity = usual_capacity);

  // Reads from `source`, file number `file`, from now on; what was read from
  // another file is dropped. (The number tells files apart where a source
  // of a later file happens to take the place of an earlier one's.) Reads
  // go no further than `read_end` unless a view needs more: a decoder that
  // knows where its batch ends reads none of the next one's bytes.
  void use(const data_source& source, std::size_t file,
           std::uint64_t read_end = std::numeric_limits<std::uint64_t>::max());

  // The `size` bytes at `offset`, or nullptr when the data ends before them.
  // The pointer stays valid until the next call.
  const std::uint8_t* view(std::uint64_t offset, std::size_t size);
  // As many of the `size` bytes at `offset` as there are: `got` says how many.
  const std::uint8_t* view_up_to(std::uint64_t offset, std::size_t size, std::size_t& got);

 private:
  const std::uint8_t* any_view(std::uint64_t offset, std::size_t size, std::size_t& got);
  const std::uint8_t* memory_view(std::uint64_t offset, std::size_t size, std::size_t& got) const;
  const std::uint8_t* read_view(std::uint64_t offset, std::size_t size, std::size_t& got);
  std::size_t read_more(std::uint64_t offset, std::size_t kept, std::size_t needed);

  std::size_t capacity_;
  const data_source* source_ = nullptr;
  std::size_t file_ = 0;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint64_t base_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t read_end_ = std::numeric_limits<std::uint64_t>::max();
  // The bytes of a source in memory, served in place.
  const byte_span* in_memory_ = nullptr;
};

}  // namespace honmon
