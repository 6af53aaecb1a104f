#pragma once
// Standard output must never write into one of the inputs: a listing, a
// summary or an entry's bytes sent with ">> set/x.idx" would change the set
// it describes. Judged on the files the run opened and reads.

#include <optional>

#include <honmon/honmon.hpp>

#include "platform/platform.hpp"
#include "source/data_file_source.hpp"

namespace honmon {

// The subject of would_overwrite_input when it is standard output, not the
// output file, that is an input.
inline constexpr const char* standard_output_subject = "standard output";

// Whether this process's standard output writes into the file `input` (as
// platform::may_be_standard_output judges, for a standard output that is a
// file).
bool standard_output_writes_into(const std::optional<platform::file_identity>& input);

// would_overwrite_input with standard_output_subject when standard output
// writes into the index file or into one of the data files of `files` that
// opens; otherwise ok.
outcome check_standard_output_spares(const platform::file_identity& index, data_file_source& files);

}  // namespace honmon
