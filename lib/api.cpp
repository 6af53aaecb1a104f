// The library's version, its status names, and the defaults of the
// interfaces that callers implement.

#include <honmon/honmon.hpp>

namespace honmon {

// The macro is expanded when the library is built, so a caller learns the version of the library,
// whatever headers it was compiled with itself.
const char* version() noexcept { return HONMON_VERSION_STRING; }

// The names are string literals: they last as long as the program and the caller must not free
// them. With no default case, a compiler can warn when a new status has no name here.
const char* status_name(status code) noexcept {
  switch (code) {
    case status::ok: return "ok";
    case status::stopped: return "stopped";
    case status::index_not_opened: return "index_not_opened";
    case status::not_index_file: return "not_index_file";
    case status::index_cut_short: return "index_cut_short";
    case status::output_not_created: return "output_not_created";
    case status::output_in_use: return "output_in_use";
    case status::would_overwrite_input: return "would_overwrite_input";
    case status::output_is_standard_output: return "output_is_standard_output";
    case status::data_file_not_found: return "data_file_not_found";
    case status::not_data_file: return "not_data_file";
    case status::data_file_cut_short: return "data_file_cut_short";
    case status::write_failed: return "write_failed";
    case status::out_of_memory: return "out_of_memory";
    case status::invalid_argument: return "invalid_argument";
    case status::output_limit_reached: return "output_limit_reached";
  }
  // Reached only by a value that is none of the cases, such as an integer cast to status.
  return "unknown";
}

status output_sink::begin() noexcept { return status::ok; }
status output_sink::finish() noexcept { return status::ok; }

// An observer overrides only the events it wants, as the entry_printer example does without
// listing_ended; the others answer true here.
bool set_observer::entry_listed(unsigned, const index_entry&) noexcept { return true; }
bool set_observer::data_file_opened(const std::string&) noexcept { return true; }
bool set_observer::listing_ended() noexcept { return true; }

}  // namespace honmon
