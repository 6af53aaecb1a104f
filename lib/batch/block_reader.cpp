#include "batch/block_reader.hpp"

#include <algorithm>
#include <cstring>

#include "io/in_place_source.hpp"

namespace honmon {

block_reader::block_reader(std::size_t capacity)
    : capacity_(capacity < usual_capacity ? usual_capacity : capacity), bytes_(new std::uint8_t[capacity_]) {}

void block_reader::use(const data_source& source, std::size_t file, std::uint64_t read_end) {
  read_end_ = read_end;
  if (source_ == &source && file_ == file) return;
  source_ = &source;
  file_ = file;
  base_ = 0;
  filled_ = 0;
  in_memory_ = memory_bytes_of(source);
}

const std::uint8_t* block_reader::view(std::uint64_t offset, std::size_t size) {
  std::size_t got = 0;
  const std::uint8_t* bytes = any_view(offset, size, got);
  return got == size ? bytes : nullptr;
}

const std::uint8_t* block_reader::view_up_to(std::uint64_t offset, std::size_t size, std::size_t& got) {
  return any_view(offset, size, got);
}

const std::uint8_t* block_reader::any_view(std::uint64_t offset, std::size_t size, std::size_t& got) {
  return in_memory_ != nullptr ? memory_view(offset, size, got) : read_view(offset, size, got);
}

const std::uint8_t* block_reader::memory_view(std::uint64_t offset, std::size_t size, std::size_t& got) const {
  const byte_span bytes = *in_memory_;
  got = offset < bytes.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size() - offset)) : 0;
  return got > 0 ? bytes.data() + offset : bytes.data();
}

const std::uint8_t* block_reader::read_view(std::uint64_t offset, std::size_t size, std::size_t& got) {
  got = 0;
  if (size > capacity_) return nullptr;
  const bool starts_inside = offset >= base_ && offset - base_ <= filled_;
  const std::size_t kept = starts_inside ? filled_ - static_cast<std::size_t>(offset - base_) : 0;
  if (kept >= size) {
    got = size;
    return bytes_.get() + (offset - base_);
  }

  // Keep what is already here (the start of a block whose tokens run past
  // the window) and read on from its end: every byte is read once.
  if (kept > 0) std::memmove(bytes_.get(), bytes_.get() + (offset - base_), kept);
  base_ = offset;
  filled_ = kept + read_more(offset + kept, kept, size - kept);
  got = std::min(filled_, size);
  return bytes_.get();
}

// A source that says it read more than it was asked for has failed: its
// count cannot be trusted, nor the bytes.
std::size_t block_reader::read_more(std::uint64_t offset, std::size_t kept, std::size_t needed) {
  if (source_ == nullptr) return 0;
  std::size_t asked = capacity_ - kept;
  // Up to the end of what the caller will read, and never less than the view.
  if (read_end_ > offset && read_end_ - offset < asked) asked = static_cast<std::size_t>(read_end_ - offset);
  if (asked < needed) asked = needed;
  const std::size_t got = source_->read_at(offset, bytes_.get() + kept, asked);
  return got <= asked ? got : 0;
}

}  // namespace honmon
