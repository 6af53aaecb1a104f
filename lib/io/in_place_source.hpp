#pragma once
// A data source whose bytes are in memory already: the block readers decode
// them in place instead of copying them out with positional reads.

#include <honmon/honmon.hpp>

namespace honmon {

// The bytes of a memory_source, which are read in place; null for any other
// source.
const byte_span* memory_bytes_of(const data_source& source) noexcept;

}  // namespace honmon
