#pragma once
// One whole run of the converter, from the command line to the exit status.

namespace honmon {

// Runs the converter and returns the exit status: 0 when every live entry
// was decoded and written, 1 otherwise.
int run_converter(int argc, char** argv);

}  // namespace honmon
