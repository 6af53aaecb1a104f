#pragma once

namespace honmon {

// How many blocks to decode at once when the caller leaves it open: one per
// CPU the process may run on, up to the point past which the output's writes
// are the only limit.
unsigned default_decoding_workers();

}  // namespace honmon
