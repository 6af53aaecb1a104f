#pragma once
// A data file read by positional reads, which several workers may issue at
// once on the same descriptor.

#include "formats/byte_io.hpp"

namespace honmon {

class file_source final : public data_source {
 public:
  explicit file_source(int fd) : fd_(fd) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override;

 private:
  int fd_;
};

struct sequential_read {
  std::size_t bytes = 0;  // read before the end of the file or an error
  bool failed = false;    // a read error, not the end of the file
};

// Reads up to `size` bytes from the current position of `fd`.
sequential_read read_fully(int fd, std::uint8_t* dst, std::size_t size);

}  // namespace honmon
