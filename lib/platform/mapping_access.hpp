#pragma once
// How each system's implementation makes a mapping of the file calls.

#include <cstddef>

#include "platform/platform.hpp"

namespace honmon::platform {

struct mapping_access {
  // `size` bytes mapped from `skip` bytes into the `length` bytes at `base`.
  static mapping make(void* base, std::size_t length, std::size_t skip, std::size_t size);
};

}  // namespace honmon::platform
