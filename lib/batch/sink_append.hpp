#pragma once
// One call of a sink's append, as the conversion makes it: a sink that
// throws has failed to append, like one that returns false.

#include <span>

#include <honmon/honmon.hpp>

namespace honmon {

// ok, write_failed (false, or any exception), or out_of_memory (bad_alloc).
status append_to_sink(output_sink& sink, std::span<const byte_span> pieces) noexcept;

}  // namespace honmon
