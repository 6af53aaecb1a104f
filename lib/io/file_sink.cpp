#include <honmon/honmon.hpp>

#include "convert/input_guard.hpp"
#include "platform/platform.hpp"

namespace honmon {

struct file_sink::handle {
  platform::file file;
};

file_sink::file_sink(std::string path, options how) : path_(std::move(path)), how_(how) {}

file_sink::~file_sink() = default;

// Opened without truncating and locked first, so that a second conversion
// into the same path fails before it has destroyed anything; only the
// holder of the lock empties the file.
status file_sink::open() {
  if (handle_) return status::ok;
  try {
    platform::opened attempt = platform::open_for_writing(path_);
    if (!attempt.handle) {
      return attempt.cause == platform::failure_cause::no_memory ? status::out_of_memory
                                                                 : status::output_not_created;
    }
    if (!attempt.handle.try_lock_exclusive()) return status::output_in_use;
    if (!attempt.handle.truncate()) return status::write_failed;
    handle_ = std::make_unique<handle>(handle{std::move(attempt.handle)});
    return status::ok;
  } catch (const std::bad_alloc&) {
    return status::out_of_memory;
  }
}

status file_sink::begin(const set_inputs& inputs) noexcept {
  try {
    if (const status guard = check_output_spares_inputs(path_, inputs); guard != status::ok) return guard;
  } catch (const std::bad_alloc&) {
    return status::out_of_memory;
  }
  if (how_.refuse_standard_output) {
    const auto output = platform::identity_of(path_);
    if (output && platform::may_be_standard_output(*output)) return status::output_is_standard_output;
  }
  return open();
}

bool file_sink::append(std::span<const byte_span> pieces) {
  return handle_ && handle_->file.append(pieces);
}

status file_sink::finish() noexcept {
  if (!handle_) return status::write_failed;
  const bool closed = handle_->file.close();
  handle_.reset();
  return closed ? status::ok : status::write_failed;
}

}  // namespace honmon
