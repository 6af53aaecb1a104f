#pragma once
// What the C interface's calls share: the statuses, the options and the
// outcome as C sees them, and a guard that keeps every exception inside.

#include <honmon/honmon.h>
#include <honmon/honmon.hpp>
#include <honmon/reader.hpp>

#include <cstddef>
#include <new>

namespace honmon::c_api {

inline honmon_status to_c(status code) { return static_cast<honmon_status>(code); }

// The options a caller's header knew: `size` says how far its struct goes.
decode_options options_from(const honmon_options* options);
reader_options reader_options_from(const honmon_options* options);

honmon_entry to_c(const index_entry& entry);

inline outcome missing_argument() { return outcome{status::invalid_argument}; }

// Fills `outcome` (when the caller gave one), first freeing the strings it
// held, and gives its status.
honmon_status report(const outcome& result, honmon_outcome* out) noexcept;

// Where an outcome's strings come from and go back to: malloc and free, or
// for the tests stand-ins that count them. Changed only while no call runs.
struct outcome_text_memory {
  void* (*allocate)(std::size_t size);
  void (*release)(void* text);
};
extern outcome_text_memory outcome_texts;

// Runs `call`, whose failure to allocate, or any other exception, becomes
// out_of_memory instead of crossing into the caller's C.
template <typename Call>
honmon_status guarded(honmon_outcome* out, Call call) noexcept {
  try {
    return report(call(), out);
  } catch (...) {
    return report(outcome{status::out_of_memory, {}, {}}, out);
  }
}

}  // namespace honmon::c_api
