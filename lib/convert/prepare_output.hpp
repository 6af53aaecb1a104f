#pragma once
// A file sink's file before the listing: opened (or created) without
// truncating, checked against the set's inputs and locked, so that a
// refusal comes before anything is emptied. Other sinks need nothing here.

#include <honmon/honmon.hpp>

#include "convert/index_reader.hpp"
#include "convert/live_data_files.hpp"
#include "location/open_any_case.hpp"

namespace honmon {

// What the output's folder handle is wanted for after the checks.
enum class output_folder_use {
  checks_only,           // let go once checked: a conversion keeps no descriptor it does not need
  removing_on_failure,   // kept, so that a file the run made can be removed if it fails
};

// The output is created through the data files' folder handle when its
// folder is that folder. ok, or the refusal (output_*, would_overwrite_input,
// data_file_not_found, out_of_memory), after which the sink holds no file.
// `other_output`, when given, is a file the run writes as well, which the
// sink's file must not be (would_overwrite_input).
outcome prepare_output(output_sink& sink, const index_contents& index, live_data_files& data_files,
                       const data_directory& directory, output_folder_use folder_use,
                       const platform::file* other_output = nullptr);

// After a failed run: a file sink's file that the run created is closed and
// removed, through its folder's handle, when the name is still that file;
// any other sink, or a file that was there before, is left as it is.
void remove_created_output(output_sink& sink);

}  // namespace honmon
