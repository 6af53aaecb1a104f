#pragma once

#include "converter/console.hpp"
#include "converter/failure.hpp"
#include "converter/run_state.hpp"

namespace honmon {

// Validates the index file, creates the output file and reads every index
// entry into `state`, listing each on standard output.
failure run_index_stage(const command_line& args, console& out, run_state& state);

}  // namespace honmon
