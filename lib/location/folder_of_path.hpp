#pragma once
// Which folder handle a path uses: the one rule. A file's path is cut at its
// last separator (split_path; "." when it names no directory), and the file
// is opened, created or removed by its last component through the handle of
// that folder, opened once: a folder the run has open already (the set's
// folder, for the index and an output beside it) when the path's directory
// is that folder's path however it is spelt ("./set", "set//", "set/.") or,
// spelt otherwise, the same folder by its identity; otherwise one opened for
// the path alone. A directory path the known handle answers is never
// resolved a second time, so that a swap of the folders' names meanwhile
// cannot send a file into another folder. A folder is
// opened as a name would follow it: "C:" stays drive C:'s current
// directory, where "C:\" would be its root.

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace honmon {

// A folder the run has open already, with the directory path it was opened by.
struct open_folder_of_set {
  const std::string& path;
  const platform::folder& folder;
};

// Opens the folder `directory` (a directory path as dir_of_path or
// split_path give it).
platform::opened_folder open_directory(std::string_view directory);

// The folder `path` lies in, and its name there.
class folder_of_path {
 public:
  // `known`, when given and open, is used if it is the path's folder (as
  // above); otherwise the folder is opened here.
  explicit folder_of_path(std::string_view path, const open_folder_of_set* known = nullptr);

  // The folder; null when it could not be opened (cause(), error() say why).
  const platform::folder* folder() const { return used_; }
  const std::string& name() const { return name_; }
  platform::failure_cause cause() const { return cause_; }
  int error() const { return error_; }
  // The folder opened here for the path alone, for a caller that keeps it
  // (not open when the known folder was used); folder() is null afterwards.
  platform::folder take_own();

 private:
  platform::folder own_;
  const platform::folder* used_ = nullptr;
  std::string name_;
  platform::failure_cause cause_ = platform::failure_cause::none;
  int error_ = 0;
};

}  // namespace honmon
