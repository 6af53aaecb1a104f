#pragma once

#include "converter/console.hpp"
#include "converter/failure.hpp"
#include "converter/run_state.hpp"
#include "formats/data_file.hpp"

namespace honmon {

// Writes the directory page to the output file.
failure write_directory_page(run_state& state);

// Finds, decodes and appends the data file of every live entry, in index
// order, naming each on standard output as it opens.
failure convert_data_files(run_state& state, console& out, const decode_options& options);

}  // namespace honmon
