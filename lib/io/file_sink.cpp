#include <honmon/honmon.hpp>

#include <new>

#include "io/file_sink_access.hpp"
#include "platform/platform.hpp"

namespace honmon {

namespace {

// The system's words for a failure, when memory allows: they only explain it.
void keep_reason(std::string& reason, int code) noexcept {
  try {
    reason = platform::error_text(code);
  } catch (const std::bad_alloc&) {
    reason.clear();
  }
}

}  // namespace

struct file_sink::handle {
  platform::file file;
  bool created = false;
  bool emptied = false;  // set once begin() or open() may write
};

file_sink::file_sink(std::string path, options how) : path_(std::move(path)), how_(how) {}

file_sink::~file_sink() = default;

status file_sink_access::open_unemptied(file_sink& sink) {
  // Closing the earlier file first also releases its lock, which the new
  // handle could not take while it is held.
  sink.handle_.reset();
  try {
    platform::opened attempt = platform::open_for_writing(sink.path_);
    if (!attempt.handle) {
      keep_reason(sink.reason_, attempt.error);
      return attempt.cause == platform::failure_cause::no_memory ? status::out_of_memory
                                                                 : status::output_not_created;
    }
    sink.handle_ = std::make_unique<file_sink::handle>(
        file_sink::handle{std::move(attempt.handle), attempt.created, false});
    return status::ok;
  } catch (const std::bad_alloc&) {
    return status::out_of_memory;
  }
}

const platform::file& file_sink_access::file(const file_sink& sink) { return sink.handle_->file; }

bool file_sink_access::created(const file_sink& sink) { return sink.handle_->created; }

status file_sink_access::lock(file_sink& sink) {
  return sink.handle_->file.try_lock_exclusive() ? status::ok : status::output_in_use;
}

void file_sink_access::drop(file_sink& sink) { sink.handle_.reset(); }

// Opened without truncating and locked first, so that a second conversion
// into the same path fails before it has destroyed anything; only the
// holder of the lock empties the file.
status file_sink::open() {
  if (const status opened = file_sink_access::open_unemptied(*this); opened != status::ok) return opened;
  if (const status locked = file_sink_access::lock(*this); locked != status::ok) {
    handle_.reset();
    return locked;
  }
  return begin();
}

status file_sink::begin() noexcept {
  // Not opened by the set conversion's checks (or already written by an
  // earlier conversion): start afresh.
  if (!handle_ || handle_->emptied) return open();
  if (!handle_->file.truncate()) {
    keep_reason(reason_, platform::last_error());
    return status::write_failed;
  }
  handle_->emptied = true;
  return status::ok;
}

bool file_sink::append(std::span<const byte_span> pieces) {
  if (!handle_ || !handle_->emptied) return false;
  if (handle_->file.append(pieces)) return true;
  keep_reason(reason_, platform::last_error());
  return false;
}

status file_sink::finish() noexcept {
  if (!handle_ || !handle_->emptied) return status::write_failed;
  const bool closed = handle_->file.close();
  if (!closed) {
    keep_reason(reason_, platform::last_error());
  }
  handle_.reset();
  return closed ? status::ok : status::write_failed;
}

}  // namespace honmon
