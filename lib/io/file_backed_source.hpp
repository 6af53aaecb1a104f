#pragma once
// A data source whose bytes are those of a file on disk: the block readers
// map them and decode in place instead of copying them out with positional
// reads.

#include <honmon/honmon.hpp>

#include "platform/platform.hpp"

namespace honmon {

class file_backed_source : public data_source {
 public:
  // The file, open for reading; null when there is none.
  virtual const platform::file* backing_file() const noexcept = 0;
};

// The file behind `source` (a file_backed_source or a file_source); null
// for any other source.
const platform::file* backing_file_of(const data_source& source) noexcept;

// The bytes of a memory_source, which are read in place; null for any other
// source.
const byte_span* memory_bytes_of(const data_source& source) noexcept;

}  // namespace honmon
