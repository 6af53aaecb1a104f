#include "convert/output_guard.hpp"

namespace honmon {

namespace {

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
  for (const index_entry& entry : entries) {
    if (!entry.is_live()) continue;
    const lookup data_file = directory.open_any_case(entry.name);
    // Out of descriptors or memory, the entries from here on cannot be
    // checked, and the output must not be emptied unchecked.
    if (data_file.cause == platform::failure_cause::no_memory) return {status::out_of_memory, {}};
    if (data_file.cause == platform::failure_cause::no_resources) return {status::data_file_not_found, entry.name};
    if (!data_file) return {};  // the run ends at this entry, before any later one is read
    if (data_file.handle.identity() != identity) continue;
    if (output.created) remove_created(output, data_file.path, *identity);
    return {status::would_overwrite_input, {}};
  }
  return {};
}

}  // namespace honmon
