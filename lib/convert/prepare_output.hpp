#pragma once
// A file sink's file, opened without truncating, checked against the set's
// inputs and locked before the listing, so that a refusal comes before it;
// other sinks need nothing here. The output is created through the data
// files' folder handle when its path names that folder.

#include <honmon/honmon.hpp>

#include "convert/index_reader.hpp"
#include "convert/live_data_files.hpp"
#include "location/open_any_case.hpp"

namespace honmon {

// `other_output`, when given, is a file the run writes as well, which the
// sink's file must not be (would_overwrite_input).
outcome prepare_output(output_sink& sink, const index_contents& index, live_data_files& data_files,
                       const data_directory& directory, const platform::file* other_output = nullptr);

}  // namespace honmon
