#pragma once
// Memory set aside at start so that running out of it later still ends in
// a message. When an allocation fails, the reserve is released and the
// allocation retried; if it fails again, std::bad_alloc is thrown, and the
// released reserve is what the exception itself is made from. Without it,
// a failure early enough in a starved process ends in std::terminate.

namespace honmon {

class memory_reserve {
 public:
  // Sets the reserve aside; check held() at once.
  memory_reserve();
  ~memory_reserve();
  memory_reserve(const memory_reserve&) = delete;
  memory_reserve& operator=(const memory_reserve&) = delete;

  bool held() const;
};

}  // namespace honmon
