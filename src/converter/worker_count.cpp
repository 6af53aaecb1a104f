/*
 * Counts the CPUs in the affinity mask and clamps the result to 1 through 4.
 */
#include "converter/worker_count.hpp"

#include <sched.h>

#include <algorithm>

namespace honmon {

namespace {
constexpr unsigned most_useful_workers = 4;
}

unsigned decoding_workers() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // Without a mask, decoding falls back to one worker.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  const int cpus = CPU_COUNT(&allowed);
  return std::clamp<unsigned>(static_cast<unsigned>(cpus), 1, most_useful_workers);
}

}  // namespace honmon
