#pragma once

namespace honmon {

// How many blocks to decode at once: one per CPU the process may run on, up
// to the point past which the output's writes are the only limit.
unsigned decoding_workers();

}  // namespace honmon
