#pragma once

#include <cstddef>

namespace honmon {

// Writes all `size` bytes to `fd`, retrying short and interrupted writes.
bool write_all(int fd, const void* data, std::size_t size);

}  // namespace honmon
