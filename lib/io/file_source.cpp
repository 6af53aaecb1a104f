#include <honmon/honmon.hpp>

#include <new>
#include <optional>

#include "platform/platform.hpp"

namespace honmon {

struct file_source::handle {
  platform::file file;
  std::optional<platform::file_state> as_opened;  // none where it cannot be read
};

file_source::file_source(const std::string& path) {
  platform::opened attempt = platform::open_for_reading(path);
  if (!attempt.handle) return;
  const std::optional<platform::file_state> state = attempt.handle.state();
  handle_.reset(new (std::nothrow) handle{std::move(attempt.handle), state});
}

file_source::~file_source() = default;

bool file_source::ok() const { return handle_ != nullptr; }

// The change check of the library's own data files: looked at after the
// read, so that a write that began before it has changed the times by then.
std::size_t file_source::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const {
  if (!handle_) return 0;
  const std::size_t got = handle_->file.read_at(offset, dst, size);
  if (handle_->as_opened && handle_->file.state() != handle_->as_opened) return 0;
  return got;
}

}  // namespace honmon
