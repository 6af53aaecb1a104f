#include "batch/worker_count.hpp"

#include <algorithm>

#include "platform/platform.hpp"

namespace honmon {

namespace {
constexpr unsigned most_useful_workers = 4;
}

unsigned default_decoding_workers() {
  // Asked once: a set of many small files would ask for every one.
  static const unsigned workers = std::clamp<unsigned>(platform::cpu_count(), 1, most_useful_workers);
  return workers;
}

}  // namespace honmon
