/*
 * Turns partial kernel reads into full ones, by position for data files and from the current
 * offset for sequential input. Both loops stop early only at the end of the data or on an error,
 * so a short count is the caller's signal.
 */
#include "converter/file_source.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace honmon {

std::size_t file_source::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = offset + done;
    // A larger offset would turn negative in the signed `off_t`.
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t got = ::pread(fd_, dst + done, size - done, static_cast<off_t>(at));
    // A signal arrived before any byte did, so the same read is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end of the file, or a read error
    done += static_cast<std::size_t>(got);
  }
  return done;
}

sequential_read read_fully(int fd, std::uint8_t* dst, std::size_t size) {
  sequential_read result;
  while (result.bytes < size) {
    const ssize_t got = ::read(fd, dst + result.bytes, size - result.bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.failed = true;
      break;
    }
    if (got == 0) break;
    result.bytes += static_cast<std::size_t>(got);
  }
  return result;
}

}  // namespace honmon
