/*
 * Decides from a path, before anything is created there, whether writing to it would harm the set.
 * It asks first by name, because an output that does not exist yet has no identity to compare but
 * could still take a data file's place in later searches. An existing output is then compared by
 * file identity, which sees through links and other spellings. Entries that are not live have no
 * part in either test.
 */
#include "convert/input_guard.hpp"

#include "location/ascii_case.hpp"
#include "location/paths.hpp"
#include "platform/platform.hpp"

namespace honmon {

namespace {

// The name a file created at `path` gets: on Windows without the trailing
// dots and spaces that the system drops ("TYPE.DAT." creates TYPE.DAT).
std::string_view created_name(std::string_view path) {
  // The result is a view into `path`, so it must not outlive that string.
  std::string_view name = split_path(path).name;
  if (platform::backslash_separates) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  }
  return name;
}

bool shadows_a_data_file(const std::string& output_path, const set_inputs& inputs) {
  const path_split output = split_path(output_path);
  const auto output_directory = platform::identity_of(output.directory.empty() ? "." : std::string(output.directory));
  const auto data_directory = platform::identity_of(inputs.directory().path());
  // Folders are compared by identity, so "out.dat" and "./out.dat" count as lying in the same one.
  if (!output_directory || !data_directory || *output_directory != *data_directory) return false;
  for (const index_entry& entry : inputs.entries()) {
    if (entry.is_live() && equal_ignoring_ascii_case(entry.name, created_name(output_path))) return true;
  }
  return false;
}

bool is_a_data_file(const platform::file_identity& output, const set_inputs& inputs) {
  for (const index_entry& entry : inputs.entries()) {
    if (!entry.is_live()) continue;
    // Each data file is opened just to learn its identity and closed at the end of the pass. One
    // that is not found is skipped, since the output cannot be that file.
    const lookup data_file = inputs.directory().open_any_case(entry.name);
    if (data_file && data_file.handle.identity() == output) return true;
  }
  return false;
}

}  // namespace

status check_output_spares_inputs(const std::string& output_path, const set_inputs& inputs) {
  if (shadows_a_data_file(output_path, inputs)) return status::would_overwrite_input;
  const auto output = platform::identity_of(output_path);
  if (!output) return status::ok;  // nothing there to lose
  if (*output == inputs.index() || is_a_data_file(*output, inputs)) return status::would_overwrite_input;
  return status::ok;
}

}  // namespace honmon
