// The folder a program makes its files in, opened once (honmon.hpp).

#include <honmon/honmon.hpp>

#include <new>

#include "io/file_sink_access.hpp"
#include "location/folder_of_path.hpp"
#include "platform/platform.hpp"

namespace honmon {

output_folder::output_folder(std::string path) : path_(std::move(path)) {
  platform::opened_folder attempt = open_directory(path_);
  // On failure handle_ stays null, so is_open() is false and file_sink_access::open_unemptied
  // passes on the status and reason kept here.
  if (!attempt.handle.is_open()) {
    opened_ = attempt.cause == platform::failure_cause::no_memory ? status::out_of_memory : status::output_not_created;
    reason_ = platform::error_text(attempt.error);
    return;
  }
  // Sinks made in this folder borrow a pointer into this handle, so the output_folder must outlive
  // their use of it.
  handle_ = std::make_unique<handle>();
  handle_->folder = std::move(attempt.handle);
}

output_folder::~output_folder() = default;

bool output_folder::is_open() const { return handle_ != nullptr; }

}  // namespace honmon
