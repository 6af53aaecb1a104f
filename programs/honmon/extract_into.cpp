#include "extract_into.hpp"

#include <filesystem>
#include <system_error>

#include "commands.hpp"
#include "progress.hpp"

namespace honmon::tool {

namespace {

// A failure of one entry's data file, after which the others can still be
// taken out.
bool fails_only_its_entry(status code) {
  return code == status::data_file_not_found || code == status::not_data_file || code == status::data_file_cut_short;
}

}  // namespace

outcome extract_showing_progress(set_extraction& set, std::size_t number, output_sink& sink, console& out) {
  decode_progress counters;
  decode_options options;
  options.progress = &counters;
  const progress shown(out, counters.data_bytes, counters.data_read);
  return set.extract(number, sink, options);
}

int extract_into(set_extraction& set, const std::string& directory, const std::vector<std::size_t>& numbers,
                 console& out, const std::function<void()>& between_entries) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  // A file standing under DIR's name is "file exists" to one standard
  // library and "not a directory" to another: the opening below says which
  // it is, alike everywhere.
  if (error && error != std::errc::file_exists) return report_own(out, directory + ": " + error.message());
  // Opened once: a rename of DIR, or of a folder on its path, from here on
  // cannot send a later entry elsewhere.
  const output_folder folder(directory);
  if (!folder.is_open()) return report_own(out, directory + ": " + folder.reason());
  // A name the program made: whatever stands under it is replaced, never
  // written through.
  file_sink::options how;
  how.fresh_file = true;
  const std::vector<index_entry>& entries = set.entries();
  int result = exit_ok;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0 && between_entries) between_entries();
    const std::size_t n = numbers[i];
    file_sink sink(folder, entry_file_name(n, entries[n].name), how);
    const outcome extracted = extract_showing_progress(set, n, sink, out);
    if (extracted.ok()) continue;
    result = report_outcome(out, extracted, sink.path());
    if (!fails_only_its_entry(extracted.code)) break;
  }
  return result;
}

}  // namespace honmon::tool
