/*
 * Holds the process-wide pointer to the fault plan, null until one is installed.
 */
#include "platform/file_faults.hpp"

namespace honmon::platform {

std::atomic<file_fault_plan*> installed_file_faults{nullptr};

void install_file_faults(file_fault_plan* plan) noexcept { installed_file_faults.store(plan); }

}  // namespace honmon::platform
