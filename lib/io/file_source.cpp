#include <honmon/honmon.hpp>

#include <new>

#include "platform/platform.hpp"

namespace honmon {

struct file_source::handle {
  platform::file file;
};

file_source::file_source(const std::string& path) {
  platform::opened attempt = platform::open_for_reading(path);
  if (attempt.handle) handle_.reset(new (std::nothrow) handle{std::move(attempt.handle)});
}

file_source::~file_source() = default;

bool file_source::ok() const { return handle_ != nullptr; }

std::size_t file_source::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const {
  return handle_ ? handle_->file.read_at(offset, dst, size) : 0;
}

}  // namespace honmon
