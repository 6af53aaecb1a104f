#pragma once
// Standard output and standard error, written straight to their descriptors
// so that every line is out, in order, the moment it is printed, whatever
// they are connected to.

#include <string_view>

namespace honmon {

class console {
 public:
  // Makes sure descriptors 0, 1 and 2 are open, so that no file the run
  // opens takes their place; a standard output that was closed is remembered
  // and fails when it is first written.
  console();

  // Writes to standard output; false when it could not all be written.
  [[nodiscard]] bool print(std::string_view text);
  // Writes to standard error. Nothing can be done when that fails.
  void report(std::string_view text);

 private:
  bool stdout_usable_ = true;
};

}  // namespace honmon
