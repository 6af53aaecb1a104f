#pragma once
// The output must not be one of the run's inputs, nor be found by the case
// search in place of a live entry's data file; and standard output, which
// the listing goes to first, must not be an input either. The checks judge
// the files that were opened (or created), before anything is written, so
// that no link or rename between a check and the open can fool them: the
// data files are opened through the handle of their folder, and the ones
// judged here are kept by the set's data_file_source for the data stage,
// which decodes those very files.

#include <string>

#include <honmon/honmon.hpp>

#include "convert/live_data_files.hpp"
#include "convert/standard_output_guard.hpp"
#include "location/open_any_case.hpp"
#include "platform/platform.hpp"

namespace honmon {

struct opened_output {
  const platform::file& file;
  const platform::folder& folder;  // the folder that holds the file's name
  const std::string& name;         // its name there, for removing a file the run made
  bool created;                    // this run made the file
  // Whether standard output must be checked too: its own file or pipe is
  // refused as the output, and it must be no input.
  bool refuses_standard_output;
};


// would_overwrite_input when the output is the index file, or the data file
// the case search finds for a live entry (subject empty), or when standard
// output writes into one of them (subject standard_output_subject);
// output_is_standard_output when the output may be standard output's (as
// platform::may_be_standard_output judges); otherwise ok. A device (the
// null device) has no identity and can be no input: it passes. A created
// output that the search finds is removed again, through its folder's
// handle. For a created output the entries are sought in order up to the
// first that is not found, where the run will end; an output that was there
// already, or a standard output that is a file, is compared with every live
// entry's data file, since the run writes into it before it ends. The files
// found stay open in the set's source for the data stage. A search that
// runs out of descriptors or memory fails as the data stage would
// (data_file_not_found with the name, out_of_memory).
outcome check_output_spares_inputs(const opened_output& output, const platform::file_identity& index,
                                   live_data_files& files, const data_directory& directory);

// Whether the file `entry` is the index file or a live entry's data file as
// the case search finds it now: a name the program made that is one of
// them must not be removed to make room for the output.
bool is_an_input(const platform::file_identity& entry, const platform::file_identity& index, live_data_files& files);

}  // namespace honmon
