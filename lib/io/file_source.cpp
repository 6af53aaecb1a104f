/*
 * Opens a file once and serves positional reads through that handle, which backing_file_of also
 * lends to callers wanting the file itself; a failed open leaves the handle null, which later
 * calls test for.
 */
#include <honmon/honmon.hpp>

#include <new>

#include "io/file_backed_source.hpp"
#include "platform/platform.hpp"

namespace honmon {

struct file_source::handle {
  platform::file file;
};

file_source::file_source(const std::string& path) {
  platform::opened attempt = platform::open_for_reading(path);
  // Null after a failed open or a failed allocation alike: ok() does not tell them apart.
  if (attempt.handle) handle_.reset(new (std::nothrow) handle{std::move(attempt.handle)});
}

file_source::~file_source() = default;

bool file_source::ok() const { return handle_ != nullptr; }

struct file_source_access {
  static const platform::file* file(const file_source& source) {
    return source.handle_ ? &source.handle_->file : nullptr;
  }
};

const platform::file* backing_file_of(const data_source& source) noexcept {
  if (const auto* backed = dynamic_cast<const file_backed_source*>(&source)) return backed->backing_file();
  // The pointer is borrowed from the source and must not outlive it.
  if (const auto* on_disk = dynamic_cast<const file_source*>(&source)) return file_source_access::file(*on_disk);
  return nullptr;
}

std::size_t file_source::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const {
  return handle_ ? handle_->file.read_at(offset, dst, size) : 0;
}

}  // namespace honmon
