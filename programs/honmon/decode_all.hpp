#pragma once
// check --decode's reading of a whole set, on its own so that a test can
// change the set between the opening and the decoding.

#include <honmon/reader.hpp>

namespace honmon::tool {

// Reads the whole output in order: the reader decodes each block, checks
// its size against the one learnt at opening, and decodes ahead. The first
// failure, or ok.
outcome decode_all(const set_reader& reader);

}  // namespace honmon::tool
