#include "batch/worker_count.hpp"

#include <algorithm>

#include "platform/platform.hpp"

namespace honmon {

namespace {
constexpr unsigned most_useful_workers = 4;
constexpr unsigned most_workers_per_cpu = 4;
constexpr unsigned most_workers = 64;

unsigned usable_cpus() {
  // Asked once: a set of many small files would ask for every one.
  static const unsigned cpus = std::max(platform::cpu_count(), 1u);
  return cpus;
}
}  // namespace

unsigned decoding_workers_for(unsigned requested, unsigned cpus) {
  cpus = std::max(cpus, 1u);
  if (requested == 0) return std::min(cpus, most_useful_workers);
  return std::min({requested, cpus * most_workers_per_cpu, most_workers});
}

unsigned decoding_workers(unsigned requested) { return decoding_workers_for(requested, usable_cpus()); }

unsigned conversion_decoders_for(unsigned requested, unsigned cpus) {
  // On two CPUs the writer takes much of one: with a decoder for each, the
  // one that the writer (or another process) keeps from its CPU holds the
  // oldest batch and the writer waits for it. Twice as many keep both CPUs
  // busy (measured: 0.90 of the time calm, 0.98 with four busy processes,
  // in medians of 13 rounds; one CPU decodes and writes on one thread).
  if (requested == 0 && std::max(cpus, 1u) == 2) return most_useful_workers;
  return decoding_workers_for(requested, cpus);
}

unsigned conversion_decoders(unsigned requested) { return conversion_decoders_for(requested, usable_cpus()); }

}  // namespace honmon
