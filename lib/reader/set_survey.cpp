// A set surveyed entry by entry, past the data files that fail: the
// layout that opening learns, kept for each file on its own.

#include <honmon/reader.hpp>

#include <new>

#include "batch/worker_count.hpp"
#include "convert/index_reader.hpp"
#include "convert/standard_output_guard.hpp"
#include "reader/reader_workers.hpp"
#include "reader/set_layout.hpp"

namespace honmon {

namespace {

set_survey survey(const std::string& index_path, const reader_options& options) {
  set_survey result;
  reader_workers workers(decoding_workers(options.workers));
  set_layout layout;
  std::vector<outcome> each_file;
  result.result = survey_set_layout(std::make_unique<data_file_source>(index_path), workers, layout, each_file);
  // This check comes before the survey's own outcome is looked at, so a refusal replaces even a
  // failure, and the result then holds no files and no entries.
  if (options.refuse_standard_output && layout.index_identity) {
    if (outcome spared = check_standard_output_spares(*layout.index_identity, *layout.files); !spared.ok()) {
      result.result = std::move(spared);
      return result;
    }
  }
  if (each_file.empty() && layout.entries.empty()) {
    // The index failed: its whole records, as read_set_index gives them.
    set_index index = read_set_index(index_path);
    // Only the entries are taken from the second reading: result.result keeps the outcome of the
    // survey, and files stays empty.
    result.entries = std::move(index.entries);
    return result;
  }
  // Turns false at the first file that fails and stays so, since a later file's place depends on
  // the sizes of those before it. If the second of three files fails, only the first is placed.
  bool before_all_whole = true;
  for (std::size_t k = 0; k < each_file.size(); ++k) {
    data_file_survey file;
    file.entry = layout.ranges[k].entry;
    file.result = std::move(each_file[k]);
    file.path = layout.paths[k];
    // The length holds even where the position does not, so a whole file after a failed one still
    // gets its decoded size.
    if (file.result.ok()) file.decoded_size = layout.ranges[k].end - layout.ranges[k].begin;
    before_all_whole = before_all_whole && file.result.ok();
    file.placed = before_all_whole;
    if (file.placed) file.range = layout.ranges[k];
    result.files.push_back(std::move(file));
  }
  // The sum is given only when the whole survey succeeded.
  if (result.result.ok()) result.size = layout.size;
  result.entries = std::move(layout.entries);
  return result;
}

}  // namespace

set_survey survey_set(const std::string& index_path, const reader_options& options) noexcept {
  try {
    return survey(index_path, options);
  } catch (const std::bad_alloc&) {
    set_survey failed;
    failed.result = {status::out_of_memory, {}};
    return failed;
  }
}

}  // namespace honmon
