#pragma once
// The decoded blocks a reader keeps, up to a number of bytes, the least
// recently used going first. A block being decoded is claimed, so that a
// second thread that needs it waits for it instead of decoding it again.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include <honmon/format.hpp>

namespace honmon {

// A decoded block's bytes, in memory that goes back to where it came from
// when the last holder lets go.
struct decoded_block {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;      // the block's bytes
  std::size_t capacity = 0;  // of the memory that holds them
};
using block_ptr = std::shared_ptr<const decoded_block>;

// One part of the cache, with a lock of its own: reads of different parts
// never wait for each other.
class cache_shard {
 public:
  explicit cache_shard(std::size_t capacity) : capacity_(capacity) {}
  block_ptr find_or_claim(std::size_t block, bool in_order);
  bool try_claim(std::size_t block);
  void keep(std::size_t block, block_ptr decoded, bool used_in_order);
  void keep_run(std::size_t first, std::span<block_ptr> decoded);
  void drop(std::size_t block);
  std::size_t waiting();

 private:
  struct slot {
    block_ptr decoded;                        // null while claimed
    std::list<std::size_t>::iterator recent;  // its place in recent_, once decoded
  };
  void make_room(std::size_t bytes);
  void keep_locked(std::size_t block, block_ptr decoded, bool used_in_order);

  std::mutex mutex_;
  std::condition_variable decoded_;
  std::unordered_map<std::size_t, slot> slots_;
  std::list<std::size_t> recent_;  // the kept blocks, the first to go first
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::size_t waiting_ = 0;  // threads waiting for a claimed block
};

class block_cache {
 public:
  // In up to 8 parts of at least 1 MiB each, by runs of 16 blocks: a run
  // decoded ahead lies in one part, and reads elsewhere in others.
  explicit block_cache(std::size_t capacity);

  // The block when it is kept, waiting first while another thread decodes
  // it. Otherwise null, and the caller has claimed it: it decodes it, then
  // keeps or drops it.
  //
  // A block that a read in order has used is the first to go: the blocks
  // decoded ahead of that read, not yet used, must outlast it.
  block_ptr find_or_claim(std::size_t block, bool in_order) { return shard(block).find_or_claim(block, in_order); }
  // Claims a block that is neither kept nor claimed; false otherwise.
  bool try_claim(std::size_t block) { return shard(block).try_claim(block); }
  // Ends a claim with the decoded block, which is kept if it fits; `used`
  // by a read in order, it is the first to go.
  void keep(std::size_t block, block_ptr decoded, bool used_in_order) {
    shard(block).keep(block, std::move(decoded), used_in_order);
  }
  // Ends the claims of blocks first, first + 1, ... at once: one wake-up for
  // each part of a run decoded ahead. A null block is dropped.
  void keep_run(std::size_t first, std::span<block_ptr> decoded);
  // Ends a claim without a block (its decoding failed).
  void drop(std::size_t block) { shard(block).drop(block); }

  // For the tests: threads that wait in find_or_claim for another's decoding.
  std::size_t waiting();

 private:
  static constexpr unsigned run_shift = 4;  // 16 blocks a run of one part
  cache_shard& shard(std::size_t block) { return *shards_[(block >> run_shift) % shards_.size()]; }

  std::vector<std::unique_ptr<cache_shard>> shards_;
};

}  // namespace honmon
