#pragma once
// Opens a data file in a directory whatever the letter case of its name on
// disk. The case variants of the name count as a binary number, one digit per
// ASCII letter (upper case 0, lower case 1, the first letter the lowest
// digit), and the earliest variant that opens wins.
//
// The directory is listed at most once, and only when an all-upper-case
// attempt fails: one listing answers every later name, and a name whose
// variants are not on disk fails at once instead of after 2^k attempts.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.hpp"

namespace honmon {

// What the search needs from the system, in one directory: a name (one
// component) opened there, and the directory's listing. Tests put a fake in
// its place.
class case_search_system {
 public:
  virtual ~case_search_system() = default;
  virtual platform::opened open(const std::string& name) = 0;
  virtual platform::listing list() = 0;
};

struct lookup {
  platform::file handle;
  std::string path;  // the candidate path that opened
  std::string name;  // its name in the directory: the case variant that opened
  // Why nothing opened: absent when no variant exists (or the name holds a
  // "/"); no_resources or no_memory when the system ran out and the search
  // stopped at once.
  platform::failure_cause cause = platform::failure_cause::absent;
  // The system's code when a variant exists but refused to open (refused):
  // the reason to give, since "not found" would mislead.
  int error = 0;
  explicit operator bool() const { return handle.is_open(); }
};

class data_directory {
 public:
  // The directory at `path`, opened once here: every name is opened, and the
  // directory listed, through that one handle.
  explicit data_directory(std::string path);
  data_directory(std::string path, case_search_system& system);

  // The handle every name is opened through; not open when the directory
  // could not be opened, or for a fake system.
  const platform::folder& folder() const { return folder_; }

  // The names the directory will be asked for: its listing then keeps only
  // their variants, however many other files it holds. A name asked for
  // that was not announced costs a listing of its own.
  void expect(const std::vector<std::string>& names);

  const std::string& path() const { return path_; }
  // Opens the earliest case variant of `name` in the directory (joined as
  // path_in_directory joins them) that opens as a file for reading. A stored
  // name never leads out of the directory, to a device, or to a file of
  // another name: one that would is not found. What a search found, and
  // that it found nothing, is remembered for the directory's life (the run).
  lookup open_any_case(std::string_view name);
  // Opens `found`, a name that open_any_case found, again through the same
  // handle (and nothing else): safe while another thread searches.
  platform::opened open_found(const std::string& found) { return system_.open(found); }

 private:
  // The directory's names by their lower-case form.
  using names_by_folded_name = std::unordered_map<std::string, std::vector<std::string>>;

  data_directory(std::string path, platform::opened_folder opened);

  lookup search(std::string_view name, const std::string& folded);
  lookup open_variant(const std::string& variant);
  platform::failure_cause take_listing(const std::string& folded_name);
  lookup search_listed(const std::string& folded_name, const std::string& upper);
  lookup search_every_variant(std::string upper);

  std::string path_;
  platform::folder folder_;
  std::unique_ptr<case_search_system> own_system_;  // through folder_
  case_search_system& system_;
  std::optional<names_by_folded_name> listed_;  // taken at the first need
  // The variant that opened for each name found so far: a name looked up
  // twice (by the output's guard, then for its data) is opened at once.
  std::unordered_map<std::string, std::string> found_;
  // The names, folded, that no variant of opened, and why.
  struct not_found {
    platform::failure_cause cause;
    int error;
  };
  std::unordered_map<std::string, not_found> missing_;
  names_by_folded_name expected_;                // the announced names, folded, with no variants yet
  bool unlistable_ = false;                      // entered but not listed: try every variant
};

// One search in a directory of its own.
lookup open_any_case(std::string_view directory, std::string_view name);

}  // namespace honmon
