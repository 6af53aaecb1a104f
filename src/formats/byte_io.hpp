#pragma once
// What the decoder needs from the world: positional reads of a data file and
// ordered appends to the output. The converter implements both over files;
// tests and fuzzers implement them over memory.

#include <cstddef>
#include <cstdint>
#include <span>

namespace honmon {

using byte_span = std::span<const std::uint8_t>;

class data_source {
 public:
  virtual ~data_source() = default;
  // Reads up to `size` bytes at `offset` into `dst` and returns how many were
  // read: fewer than `size` means the data ends there or cannot be read.
  // Called from several threads at once.
  virtual std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const = 0;
};

class output_sink {
 public:
  virtual ~output_sink() = default;
  // Appends the pieces in order; false when they could not all be written.
  // Calls never overlap.
  virtual bool append(std::span<const byte_span> pieces) = 0;
};

}  // namespace honmon
