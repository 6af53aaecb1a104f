#pragma once
// The mapfiles of data files copied off a bad disc: those given for a data
// file's path, found by the identity of the file that path opens, or else
// NAME.map beside the data file in the set's folder.

#include <string>
#include <vector>

#include <honmon/salvage.hpp>

#include "location/open_any_case.hpp"
#include "platform/platform.hpp"

namespace honmon {

class rescue_maps {
 public:
  // `map_output`: the file the salvage's own map goes to, which no mapfile
  // read here may be.
  rescue_maps(const std::vector<data_file_rescue_map>& given, const data_directory& directory,
              std::optional<platform::file_identity> map_output);
  // Whether a given mapfile is the map output.
  bool overwrites_a_given_map() const { return overwrites_; }
  // The ranges of the data file `identity` (opened under `path`) that its
  // mapfile says were not rescued (none when it has no mapfile); nothing
  // when its mapfile is the map output.
  std::optional<std::vector<byte_range>> unread_of(const std::optional<platform::file_identity>& identity,
                                                   const std::string& path) const;

 private:
  struct known_file {
    platform::file_identity identity;
    const std::vector<byte_range>* unread;
  };
  std::vector<known_file> given_;
  const data_directory& directory_;
  std::optional<platform::file_identity> map_output_;
  bool overwrites_ = false;
};

}  // namespace honmon
