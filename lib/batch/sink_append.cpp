/*
 * Turns one append to a sink, whether it returns or throws, into a status, so that nothing
 * escapes.
 */
#include "batch/sink_append.hpp"

#include <new>

namespace honmon {

status append_to_sink(output_sink& sink, std::span<const byte_span> pieces) noexcept {
  try {
    return sink.append(pieces) ? status::ok : status::write_failed;
  } catch (const std::bad_alloc&) {
    return status::out_of_memory;
  } catch (...) {
    return status::write_failed;
  }
}

}  // namespace honmon
