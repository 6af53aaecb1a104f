#include "convert/output_guard.hpp"

#include <optional>

#include "location/ascii_case.hpp"

namespace honmon {

namespace {

using platform::file_identity;

// Whether the output lies in the data files' folder under the name of one of
// the live files from `first` on, in some letter case: it may be that
// entry's data file, or be found in its place by a later run. The folders
// are told apart by the handles used; when one cannot be told, it may.
bool named_like_a_later_one(const opened_output& output, const live_data_files& files, std::size_t first,
                            const data_directory& directory) {
  bool named_like = false;
  for (std::size_t k = first; k < files.count() && !named_like; ++k) {
    named_like = equal_ignoring_ascii_case(files.entry(k).name, output.name);
  }
  if (!named_like) return false;
  const auto folder = output.folder.identity();
  const auto data_folder = directory.folder().identity();
  return !folder || !data_folder || *folder == *data_folder;
}

// Takes the file the run made out of its folder again, through the folder's
// handle, once the name is seen to be that file still.
void remove_created(const opened_output& output, const file_identity& identity) {
  (void)output.folder.remove_if_same(output.name, identity);
}

}  // namespace

outcome check_output_spares_inputs(const opened_output& output, const file_identity& index, live_data_files& files,
                                   const data_directory& directory) {
  const auto identity = output.file.identity();
  // The null device (and a console) keeps nothing and is no input: Windows
  // gives it no identity.
  if (!identity && !platform::is_device(output.file)) return {status::output_not_created, {}};
  if (identity == index) return {status::would_overwrite_input, {}};
  if (identity && output.refuses_standard_output && platform::may_be_standard_output(*identity)) {
    return {status::output_is_standard_output, {}};
  }
  // The listing goes to standard output before anything else is written:
  // it must not be one of the inputs either.
  const bool listing = output.refuses_standard_output && platform::standard_output_is_a_file();
  const auto listing_into = [&](const std::optional<file_identity>& input) {
    return listing && standard_output_writes_into(input);
  };
  const bool created = output.created && identity.has_value();
  // Refused for standard output's sake, a file this run made goes again.
  const auto refuse_listing = [&] {
    if (created) remove_created(output, *identity);
    return outcome{status::would_overwrite_input, standard_output_subject};
  };
  if (listing_into(index)) return refuse_listing();
  bool shadow_checked = false;
  data_file_source& sources = files.files();
  for (std::size_t k = 0; k < files.count(); ++k) {
    const outcome opened = sources.open(k);
    const std::string& name = files.entry(k).name;
    // Out of descriptors or memory, the entries from here on cannot be
    // checked, and the output must not be emptied unchecked.
    if (opened.code == status::out_of_memory) return opened;
    if (!opened.ok() && sources.ran_out(k)) return {status::data_file_not_found, name};
    if (!opened.ok()) {
      // The run ends at this entry, but only after the output was emptied:
      // a file that was already there may be a later entry's data file
      // under another name (a hard or symbolic link), so the later entries
      // are still sought for it, as they are for a standard output that is
      // a file. A file this run made can be none of them; it need only not
      // be found in their place, so the search stops here for it (in a
      // folder that cannot be listed, each later name could cost 2^31
      // attempts).
      if (!created || shadow_checked) continue;
      if (named_like_a_later_one(output, files, k + 1, directory)) {
        remove_created(output, *identity);
        return {status::would_overwrite_input, {}};
      }
      if (!listing) return {};
      shadow_checked = true;
      continue;
    }
    const auto found = sources.identity(k);
    if (identity && found == identity) {
      if (created) remove_created(output, *identity);
      return {status::would_overwrite_input, {}};
    }
    if (listing_into(found)) return refuse_listing();
  }
  return {};
}

bool is_an_input(const file_identity& entry, const file_identity& index, live_data_files& files) {
  if (entry == index) return true;
  data_file_source& sources = files.files();
  for (std::size_t k = 0; k < files.count(); ++k) {
    const outcome opened = sources.open(k);
    // Not looked at for want of resources: it may be one.
    if (opened.code == status::out_of_memory || (!opened.ok() && sources.ran_out(k))) return true;
    if (opened.ok() && sources.identity(k) == entry) return true;
  }
  return false;
}

}  // namespace honmon
