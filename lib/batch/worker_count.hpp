#pragma once

namespace honmon {

// How many threads decode blocks at once, for decode_options::workers:
// 0 leaves it open (one for each CPU's worth of time this process may use,
// up to the point past which the output's writes are the only limit); an
// asked-for number is kept to at most four for each such CPU, and never more
// than 64, past which more threads only take memory.
unsigned decoding_workers(unsigned requested);
// The same for a process that may use `cpus` CPUs' worth of time.
unsigned decoding_workers_for(unsigned requested, unsigned cpus);
inline unsigned default_decoding_workers() { return decoding_workers(0); }
// The decoders of a conversion, which has a writer thread of its own: the
// same, but four on two CPUs.
unsigned conversion_decoders(unsigned requested);
unsigned conversion_decoders_for(unsigned requested, unsigned cpus);

}  // namespace honmon
