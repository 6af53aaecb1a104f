#pragma once
// check --decode's reading of a whole set, on its own so that a test can
// change the set between the opening and the decoding.

#include <atomic>
#include <cstdint>

#include <honmon/reader.hpp>

namespace honmon::tool {

// Decodes every block and checks its size against the one learnt at
// opening, each distinct block once (set_reader::decode_every_block); the
// first failure in output order, or ok. `done` grows by the output bytes
// checked, for the progress.
outcome decode_all(const set_reader& reader, std::atomic<std::uint64_t>* done = nullptr);

}  // namespace honmon::tool
