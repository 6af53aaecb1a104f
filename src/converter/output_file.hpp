#pragma once
// The output file, written by gathered appends straight to its descriptor:
// the decoded blocks go out from the decoders' own buffers, with no copy and
// no buffering layer whose failures could go unseen.

#include <optional>
#include <string>

#include "formats/byte_io.hpp"
#include "location/unique_fd.hpp"

namespace honmon {

class output_file final : public output_sink {
 public:
  // Creates the file or truncates an existing one; nothing on failure.
  static std::optional<output_file> create(const std::string& path);

  bool append(std::span<const byte_span> pieces) override;
  bool append(byte_span bytes) { return append(std::span<const byte_span>(&bytes, 1)); }
  // Closes the file; false when the close reports a failed earlier write.
  bool close() { return fd_.close(); }

 private:
  explicit output_file(unique_fd fd) : fd_(std::move(fd)) {}
  unique_fd fd_;
};

}  // namespace honmon
