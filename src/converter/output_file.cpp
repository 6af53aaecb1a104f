/*
 * Sends lists of byte pieces to one descriptor in order. `append` turns the pieces into vectors,
 * and `write_vectors` loops until the kernel has taken them all or fails.
 */
#include "converter/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace honmon {

namespace {

// Writes the vectors, retrying interrupted and short writes.
bool write_vectors(int fd, iovec* vectors, std::size_t count) {
  while (count > 0) {
    // `writev` rejects a call with more than IOV_MAX vectors.
    const int batch = static_cast<int>(std::min<std::size_t>(count, IOV_MAX));
    const ssize_t written = ::writev(fd, vectors, batch);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress without an error would otherwise loop forever.
    if (written == 0) return false;
    auto left = static_cast<std::size_t>(written);
    // Skips what was written whole, then trims the vector cut short: with 10 and 20 byte vectors
    // and 15 written, the second resumes at byte 5 with 15 left.
    while (count > 0 && left >= vectors->iov_len) {
      left -= vectors->iov_len;
      ++vectors;
      --count;
    }
    if (count > 0) {
      vectors->iov_base = static_cast<char*>(vectors->iov_base) + left;
      vectors->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

std::optional<output_file> output_file::create(const std::string& path) {
  unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) return std::nullopt;
  return output_file(std::move(fd));
}

bool output_file::append(std::span<const byte_span> pieces) {
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (const byte_span& piece : pieces) {
    if (piece.empty()) continue;
    // `writev` only reads the bytes; the cast is needed because `iov_base` is not const.
    vectors.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
  }
  return write_vectors(fd_.get(), vectors.data(), vectors.size());
}

}  // namespace honmon
