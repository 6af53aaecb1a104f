#pragma once
// The output must not be one of the run's inputs, nor be found by the case
// search in place of a live entry's data file. The checks judge the file
// that was opened (or created) for the output, before it is emptied, so
// that no link or rename between a check and the open can fool them.

#include <optional>
#include <string>
#include <vector>

#include <honmon/honmon.hpp>

#include "location/open_any_case.hpp"
#include "platform/platform.hpp"

namespace honmon {

struct opened_output {
  const platform::file& file;
  const std::string& path;  // as given, for removing a file the run made
  bool created;             // this run made the file
  // Whether standard output's own file or pipe must be refused too.
  bool refuses_standard_output;
};

// would_overwrite_input when the output is the index file, or the data file
// the case search finds for a live entry; output_is_standard_output when it
// may be standard output's (as platform::may_be_standard_output judges);
// otherwise ok. A created output that the search finds
// is removed again. For a created output the entries are sought in order up
// to the first that is not found, where the run will end; an output that was
// there already is compared with every live entry's data file, since the run
// empties it before it ends. The search remembers what it found for the
// data stage. A search that runs out of descriptors or memory fails as
// the data stage would (data_file_not_found with the name, out_of_memory).
outcome check_output_spares_inputs(const opened_output& output, const platform::file_identity& index,
                                   const std::vector<index_entry>& entries, data_directory& directory);

}  // namespace honmon
