/*
 * Writes the converted output: the directory page, then the decoded data file of each live entry,
 * in index order. Both functions write to state.output and the page is appended, so it has to be
 * written before the data. The first failure ends the work and is returned to the caller.
 */
#include "converter/data_stage.hpp"

#include "converter/directory_page.hpp"
#include "converter/file_source.hpp"
#include "converter/messages.hpp"
#include "location/dir_of_path.hpp"
#include "location/open_any_case.hpp"

namespace honmon {

namespace {

failure decode_failure(decode_status status, const std::string& data_path,
                       const std::string& output_path) {
  switch (status) {
    // An empty failure tests false, which convert_data_files takes as success.
    case decode_status::ok: return {};
    case decode_status::not_data_file: return fail(failure_kind::not_data_file);
    case decode_status::truncated: return fail(failure_kind::cant_read, data_path);
    case decode_status::no_memory: return fail(failure_kind::no_memory);
    case decode_status::write_failed: return fail(failure_kind::cant_write, output_path);
  }
  return {};
}

}  // namespace

failure write_directory_page(run_state& state) {
  const auto page = build_directory_page(state.entries, state.live_count);
  if (!state.output->append(byte_span(page))) {
    return fail(failure_kind::cant_write, state.output_path);
  }
  return {};
}

failure convert_data_files(run_state& state, console& out, const decode_options& options) {
  const std::string directory = dir_of_path(state.index_path);
  for (const index_entry& entry : state.entries) {
    // An entry that is not live is passed over before the search, so its data file may be absent.
    if (!entry.is_live()) continue;
    const auto data_file = open_any_case(directory, entry.name);
    if (!data_file) return fail(failure_kind::cant_open, entry.name);
    // Printed between opening and decoding: a file that can't be opened gets no line, and a
    // decoding failure comes after its file's line.
    if (!out.print(opening_line(data_file->path))) {
      return fail(failure_kind::cant_write, std::string(standard_output_name));
    }
    const file_source source(data_file->fd.get());
    const decode_status status = decode_data_file(source, *state.output, options);
    if (failure f = decode_failure(status, data_file->path, state.output_path)) return f;
  }
  return {};
}

}  // namespace honmon
