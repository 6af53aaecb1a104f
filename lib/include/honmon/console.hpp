#pragma once
// Standard output and standard error for the command-line tools, written
// straight to their descriptors so that every line is out, in order, the
// moment it is printed, whatever they are connected to. The library itself
// never prints: this is for the programs that embed it.

#include <string_view>

#include <honmon/export.hpp>

namespace honmon {

class HONMON_API console {
 public:
  // Makes sure the three standard streams are open, so that no file the
  // run opens takes their place (a standard output that was closed is
  // remembered and fails when it is first written), and makes a closed pipe
  // or a file size limit a failed write instead of a signal.
  console();

  // Writes to standard output; false when it could not all be written.
  [[nodiscard]] bool print(std::string_view text);
  // Writes to standard error. Nothing can be done when that fails.
  void report(std::string_view text);

 private:
  bool output_usable_ = true;
};

}  // namespace honmon
