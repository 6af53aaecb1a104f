#pragma once
// Buffers of one size, lent out and taken back, so that reading allocates
// none once there are as many as threads read at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace honmon {

class buffer_pool {
 public:
  explicit buffer_pool(std::size_t size) : size_(size) {}
  std::size_t buffer_size() const { return size_; }
  // Buffers of `size` bytes from now on; only before the first is taken.
  void resize(std::size_t size) { size_ = size; }

  class lease {
   public:
    lease(buffer_pool& owner, std::unique_ptr<std::uint8_t[]> bytes) : owner_(owner), bytes_(std::move(bytes)) {}
    lease(const lease&) = delete;
    lease& operator=(const lease&) = delete;
    ~lease() {
      if (bytes_) owner_.give_back(std::move(bytes_));
    }
    explicit operator bool() const { return bytes_ != nullptr; }
    std::uint8_t* bytes() const { return bytes_.get(); }

   private:
    buffer_pool& owner_;
    std::unique_ptr<std::uint8_t[]> bytes_;
  };

  // A buffer of buffer_size() bytes; an empty lease when there is no memory.
  lease take();

 private:
  void give_back(std::unique_ptr<std::uint8_t[]> bytes) noexcept;

  std::size_t size_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::uint8_t[]>> free_;
};

}  // namespace honmon
