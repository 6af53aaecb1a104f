#pragma once
// Two sets that another user could swap under a run: setA and setB, each of
// one live entry, BINDING.DAT, whose kind is its set's letter ('A', 'B') and
// whose data file decodes to data_of(letter); the links `set` and `other`
// lead to setA and setB, and exchange_names swaps them in one step.

#include <functional>
#include <string>

#include "support/temp_dir.hpp"

namespace honmon::testing {

// False where the system cannot exchange two names in one step (the links
// are left as made: `set` to setA).
bool make_exchangeable_sets(const temp_dir& dir, const std::function<std::string(char)>& data_of);

}  // namespace honmon::testing
