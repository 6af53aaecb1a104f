/*
 * Serves views of a data source from one buffer, refilled when the requested range is not wholly
 * inside it. A refill overwrites the bytes behind earlier pointers.
 */
#include "formats/block_reader.hpp"

#include <algorithm>

namespace honmon {

block_reader::block_reader(const data_source& source)
    : source_(source), bytes_(new std::uint8_t[capacity]) {}

const std::uint8_t* block_reader::view(std::uint64_t offset, std::size_t size) {
  if (size > capacity) return nullptr;
  // Subtracting instead of adding `size` to `offset` avoids overflow.
  if (offset >= base_ && offset - base_ <= filled_ && filled_ - (offset - base_) >= size) {
    return bytes_.get() + (offset - base_);
  }
  const std::size_t wanted = std::max(size, preferred_read);
  base_ = offset;
  filled_ = source_.read_at(offset, bytes_.get(), wanted);
  return filled_ >= size ? bytes_.get() : nullptr;
}

}  // namespace honmon
