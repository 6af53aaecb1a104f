#include "batch/worker_count.hpp"

#include <algorithm>

#include "platform/platform.hpp"

namespace honmon {

namespace {
constexpr unsigned most_useful_workers = 4;
}

unsigned default_decoding_workers() {
  return std::clamp<unsigned>(platform::cpu_count(), 1, most_useful_workers);
}

}  // namespace honmon
