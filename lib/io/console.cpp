/*
 * Passes text as raw bytes to the standard streams, whose preparation, done once in the
 * constructor, settles whether print may write at all.
 */
#include <honmon/console.hpp>

#include <cstdint>
#include <span>

#include "platform/platform.hpp"

namespace honmon {

namespace {
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
}  // namespace

console::console() : output_usable_(platform::prepare_standard_streams().output_usable) {}

bool console::print(std::string_view text) {
  return output_usable_ && platform::write_standard(platform::standard_stream::output, bytes_of(text));
}

// Tried even when standard output is unusable; its own failure is dropped.
void console::report(std::string_view text) {
  (void)platform::write_standard(platform::standard_stream::error, bytes_of(text));
}

}  // namespace honmon
