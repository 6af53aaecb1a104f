#include "convert/input_guard.hpp"

#include "location/ascii_case.hpp"
#include "platform/platform.hpp"

namespace honmon {

namespace {

struct path_parts {
  std::string directory;
  std::string name;
};

// The output path's own directory and last component, as the system reads
// them (not the index path's rules, which serve the case search).
path_parts split_path(const std::string& path) {
  const std::size_t slash = platform::backslash_separates ? path.find_last_of("/\\") : path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool shadows_a_data_file(const std::string& output_path, const set_inputs& inputs) {
  const path_parts output = split_path(output_path);
  const auto output_directory = platform::identity_of(output.directory);
  const auto data_directory = platform::identity_of(inputs.directory().path());
  if (!output_directory || !data_directory || *output_directory != *data_directory) return false;
  for (const index_entry& entry : inputs.entries()) {
    if (entry.is_live() && equal_ignoring_ascii_case(entry.name, output.name)) return true;
  }
  return false;
}

bool is_a_data_file(const platform::file_identity& output, const set_inputs& inputs) {
  for (const index_entry& entry : inputs.entries()) {
    if (!entry.is_live()) continue;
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
