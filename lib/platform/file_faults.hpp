#pragma once
// A seam under the platform's file calls, for the tests: a plan installed
// here makes chosen reads, writes and closes misbehave as a system may let
// them (a short count, an interruption, a failure), so that the layers above
// can be shown to cope. Nothing outside the tests installs one; then a call
// pays one load of a null pointer beside the system call itself.

#include <atomic>

namespace honmon::platform {

enum class file_call { read, read_at, write, close };
enum class file_fault {
  none,
  short_count,  // the call moves fewer bytes than asked (a read: not at the end)
  interrupted,  // the call is interrupted before it moves a byte (EINTR; never on Windows)
  failed,       // the call fails (EIO); a close still releases the file
};

class file_fault_plan {
 public:
  // The fault for this use of `call`. Called from any thread.
  virtual file_fault next(file_call call) noexcept = 0;

 protected:
  ~file_fault_plan() = default;
};

// Installs `plan` (nullptr: none) for the file calls that follow; install it
// before the threads that make them start, and remove it after they end.
void install_file_faults(file_fault_plan* plan) noexcept;

extern std::atomic<file_fault_plan*> installed_file_faults;

inline file_fault fault_for(file_call call) noexcept {
  file_fault_plan* const plan = installed_file_faults.load(std::memory_order_relaxed);
  return plan == nullptr ? file_fault::none : plan->next(call);
}

}  // namespace honmon::platform
