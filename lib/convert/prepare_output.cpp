/*
 * Carries one outcome through the guard, the comparison with a second output and the lock, so that
 * the first refusal skips the steps after it and ends in the drop. The sink's type decides whether
 * there is a file to handle at all, both before the run and when a failed run is cleaned up.
 */
#include "convert/prepare_output.hpp"

#include "convert/output_guard.hpp"
#include "io/file_sink_access.hpp"

namespace honmon {

outcome prepare_output(output_sink& sink, const index_contents& index, live_data_files& data_files,
                       const data_directory& directory, output_folder_use folder_use,
                       const platform::file* other_output) {
  auto* const file = dynamic_cast<file_sink*>(&sink);
  if (file == nullptr) return {};
  const open_folder_of_set beside{directory.path(), directory.folder()};
  const auto is_input = [&](const platform::file_identity& entry) {
    return is_an_input(entry, index.identity, data_files);
  };
  if (const status opened = file_sink_access::open_unemptied(*file, &beside, is_input); opened != status::ok) {
    return {opened, {}};
  }
  const opened_output output{file_sink_access::file(*file), file_sink_access::folder(*file),
                             file_sink_access::name(*file), file_sink_access::created(*file),
                             file_sink_access::refuses_standard_output(*file)};
  outcome checked = check_output_spares_inputs(output, index.identity, data_files, directory);
  if (checked.ok() && other_output != nullptr) {
    const std::optional<platform::file_identity> identity = output.file.identity();
    // An output without an identity is not compared: two empty optionals would count as equal.
    if (identity && identity == other_output->identity()) checked = {status::would_overwrite_input, {}};
  }
  // Only after the guard, which may still remove a created file through this folder handle.
  if (folder_use == output_folder_use::checks_only) file_sink_access::release_folder(*file);
  if (checked.ok()) checked.code = file_sink_access::lock(*file);
  if (!checked.ok()) file_sink_access::drop(*file);
  return checked;
}

void remove_created_output(output_sink& sink) {
  if (auto* const file = dynamic_cast<file_sink*>(&sink)) file_sink_access::remove_created(*file);
}

}  // namespace honmon
