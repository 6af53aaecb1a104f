#pragma once
// What a sink is told about the inputs of the conversion it receives, so that
// a file sink can refuse an output that is, or would shadow, one of them.

#include <vector>

#include <honmon/honmon.hpp>

#include "location/open_any_case.hpp"
#include "platform/platform.hpp"

namespace honmon {

class set_inputs {
 public:
  set_inputs(platform::file_identity index, data_directory& directory, const std::vector<index_entry>& entries)
      : index_(index), directory_(directory), entries_(entries) {}

  const platform::file_identity& index() const { return index_; }
  data_directory& directory() const { return directory_; }
  const std::vector<index_entry>& entries() const { return entries_; }

 private:
  platform::file_identity index_;
  data_directory& directory_;
  const std::vector<index_entry>& entries_;
};

}  // namespace honmon
