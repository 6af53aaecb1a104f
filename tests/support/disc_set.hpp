#pragma once
// A set shaped like a disc, made in a second or so: 255 live entries, each
// with a data file of a few blocks, stored in the index in upper case
// (DATA001.DAT) and named on disk in lower case (data001.dat), so that the
// case search needs the folder's listing.

#include <cstdint>
#include <string>
#include <vector>

namespace honmon::testing {

inline constexpr std::size_t disc_files = 255;
inline constexpr const char* disc_index_name = "DICT.IDX";

// Writes the set into `folder` (which must exist) and returns what the
// converter makes of it.
std::vector<std::uint8_t> make_disc_set(const std::string& folder, std::size_t files = disc_files);

}  // namespace honmon::testing
