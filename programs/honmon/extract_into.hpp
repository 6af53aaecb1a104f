#pragma once
// honmon extract's entries into a folder (--all DIR, -d DIR): the folder
// made when missing, then opened once, and every NNN-NAME made, and removed
// again on a failed entry, through that one handle.

#include <honmon/reader.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "console.hpp"

namespace honmon::tool {

// One entry into `sink`, with the bytes done shown on a terminal.
outcome extract_showing_progress(set_extraction& set, std::size_t number, output_sink& sink, console& out);

// Entries `numbers` of the set, each into `directory` as NNN-NAME, going on
// past a data file that fails; the exit status. `between_entries`, when
// given, runs after each entry that another follows: the tests rename the
// folder there.
int extract_into(set_extraction& set, const std::string& directory, const std::vector<std::size_t>& numbers,
                 console& out, const std::function<void()>& between_entries = {});

}  // namespace honmon::tool
