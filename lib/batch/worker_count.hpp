#pragma once

namespace honmon {

// How many threads decode blocks at once, for decode_options::workers:
// 0 leaves it open (one for each CPU's worth of time this process may use,
// up to the point past which the output's writes are the only limit); an
// asked-for number is kept to at most four for each such CPU, and never more
// than 64, past which more threads only take memory.
unsigned decoding_workers(unsigned requested);
inline unsigned default_decoding_workers() { return decoding_workers(0); }

}  // namespace honmon
