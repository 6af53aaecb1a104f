#pragma once
// Which entry of an index the ENTRY operand of a command names.

#include <honmon/honmon.hpp>

#include <string>
#include <vector>

namespace honmon::tool {

// The live entry that `wanted` names: a number first (of up to nine
// digits), else a stored name in any ASCII letter case, which must name one
// live entry alone. Throws std::runtime_error with the reason, as a line for
// the user, when it names none.
std::size_t entry_named(const std::vector<index_entry>& entries, const std::string& wanted);

}  // namespace honmon::tool
