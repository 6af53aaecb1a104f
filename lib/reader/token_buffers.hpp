#pragma once
// Buffers for a block's header and tokens as they are read, each large
// enough for the largest block, lent out and taken back so that a read
// allocates none once as many exist as threads read at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <honmon/format.hpp>

namespace honmon {

class token_buffers {
 public:
  static constexpr std::size_t buffer_size = block_header_size + token_size * max_block_tokens;

  class lease {
   public:
    lease(token_buffers& owner, std::unique_ptr<std::uint8_t[]> bytes) : owner_(owner), bytes_(std::move(bytes)) {}
    lease(const lease&) = delete;
    lease& operator=(const lease&) = delete;
    ~lease() {
      if (bytes_) owner_.give_back(std::move(bytes_));
    }
    explicit operator bool() const { return bytes_ != nullptr; }
    std::uint8_t* bytes() const { return bytes_.get(); }

   private:
    token_buffers& owner_;
    std::unique_ptr<std::uint8_t[]> bytes_;
  };

  // A buffer of buffer_size bytes; an empty lease when there is no memory.
  lease take();

 private:
  void give_back(std::unique_ptr<std::uint8_t[]> bytes) noexcept;

  std::mutex mutex_;
  std::vector<std::unique_ptr<std::uint8_t[]>> free_;
};

}  // namespace honmon
