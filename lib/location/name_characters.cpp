// A stored name's characters, as the system reads names.

#include <honmon/honmon.hpp>

#include "location/ascii_case.hpp"

namespace honmon {

std::size_t name_character_size(std::string_view name, std::size_t at) noexcept {
  return at < name.size() ? character_size(name, at) : 0;
}

}  // namespace honmon
