#pragma once
// Creating the output truncates it: it must not be one of the run's inputs,
// and it must not appear beside the data files under a name that the case
// search would open in place of one of them.

#include <string>

#include <honmon/honmon.hpp>

#include "convert/set_inputs.hpp"

namespace honmon {

// would_overwrite_input when `output_path` names the index file or a live
// entry's data file (through any spelling or link), or would lie in the data
// directory under a live entry's name in any letter case; otherwise ok.
status check_output_spares_inputs(const std::string& output_path, const set_inputs& inputs);

}  // namespace honmon
