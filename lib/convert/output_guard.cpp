#include "convert/output_guard.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "location/ascii_case.hpp"
#include "location/paths.hpp"

namespace honmon {

namespace {

// Whether the output lies in the data files' folder under the name of one of
// the live entries `later` in some letter case: it may be that entry's data
// file, or be found in its place by a later run. When a folder cannot be
// told, it may.
bool named_like_one_of(const opened_output& output, std::span<const index_entry> later,
                       const data_directory& directory) {
  // The output path as the system reads it, not by the index path's rules.
  const path_split split = split_path(output.path);
  const std::string_view name = split.name;
  if (std::none_of(later.begin(), later.end(), [&](const index_entry& entry) {
        return entry.is_live() && equal_ignoring_ascii_case(entry.name, name);
      })) {
    return false;
  }
  const std::string folder_path = split.directory.empty() ? std::string(".") : std::string(split.directory);
  const auto folder = platform::identity_of(folder_path);
  const auto data_folder = platform::identity_of(directory.path());
  return !folder || !data_folder || *folder == *data_folder;
}

// Takes the file the run made out of the directory again, through the path
// that found it and the path that made it, whichever is the file itself
// and not a link to it.
void remove_created(const opened_output& output, const std::string& found_path,
                    const platform::file_identity& identity) {
  if (!platform::remove_if_same(found_path, identity)) (void)platform::remove_if_same(output.path, identity);
}

}  // namespace

outcome check_output_spares_inputs(const opened_output& output, const platform::file_identity& index,
                                   const std::vector<index_entry>& entries, data_directory& directory) {
  const auto identity = output.file.identity();
  if (!identity) return {status::output_not_created, {}};
  if (*identity == index) return {status::would_overwrite_input, {}};
  if (output.refuses_standard_output && platform::may_be_standard_output(*identity)) {
    return {status::output_is_standard_output, {}};
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const index_entry& entry = entries[i];
    if (!entry.is_live()) continue;
    const lookup data_file = directory.open_any_case(entry.name);
    // Out of descriptors or memory, the entries from here on cannot be
    // checked, and the output must not be emptied unchecked.
    if (data_file.cause == platform::failure_cause::no_memory) return {status::out_of_memory, {}};
    if (data_file.cause == platform::failure_cause::no_resources) return {status::data_file_not_found, entry.name};
    if (!data_file) {
      // The run ends at this entry, but only after the output was emptied:
      // a file that was already there may be a later entry's data file
      // under another name (a hard or symbolic link), so the later entries
      // are still sought for it. A file this run made can be none of them;
      // it need only not be found in their place, so the search stops here
      // for it (in a folder that cannot be listed, each later name could
      // cost 2^31 attempts).
      if (!output.created) continue;
      if (!named_like_one_of(output, std::span(entries).subspan(i + 1), directory)) return {};
      remove_created(output, output.path, *identity);
      return {status::would_overwrite_input, {}};
    }
    if (data_file.handle.identity() != identity) continue;
    if (output.created) remove_created(output, data_file.path, *identity);
    return {status::would_overwrite_input, {}};
  }
  return {};
}

}  // namespace honmon
