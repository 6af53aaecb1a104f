#pragma once
// The memory of decoded blocks, taken back as the cache lets them go and
// lent out again: reading in order decodes a block for every few KiB, and
// fresh memory for each would cost page faults and calls to the system.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "reader/block_cache.hpp"

namespace honmon {

class block_memory {
 public:
  // Keeps at most `spare_limit` bytes not in use.
  explicit block_memory(std::size_t spare_limit) : spare_limit_(spare_limit) {}
  ~block_memory();
  block_memory(const block_memory&) = delete;
  block_memory& operator=(const block_memory&) = delete;

  // Room for `size` bytes, in steps of 4 KiB so that blocks of about one
  // size share their memory; null when there is no memory. It must not
  // outlive this.
  std::shared_ptr<decoded_block> make(std::size_t size);

 private:
  void give_back(decoded_block* block) noexcept;

  std::size_t spare_limit_;
  std::mutex mutex_;
  std::unordered_map<std::size_t, std::vector<std::uint8_t*>> spares_;  // by capacity
  std::size_t spare_bytes_ = 0;
};

}  // namespace honmon
