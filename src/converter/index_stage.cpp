#include "converter/index_stage.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <new>

#include "converter/file_source.hpp"
#include "converter/input_guard.hpp"
#include "converter/messages.hpp"

namespace honmon {

namespace {

struct index_contents {
  unsigned entry_count = 0;       // as the header says
  bool ends_inside_records = false;
  bool table_allocated = true;
  std::vector<index_entry> entries;  // the records that were read whole
};

failure open_index(const std::string& path, unique_fd& fd, struct stat& info) {
  fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd || ::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return fail(failure_kind::cant_open, path);
  }
  return {};
}

failure read_index(int fd, const std::string& path, index_contents& index) {
  std::array<std::uint8_t, index_header_size> header{};
  const sequential_read header_read = read_fully(fd, header.data(), header.size());
  if (header_read.failed) return fail(failure_kind::cant_read, path);
  const auto count = read_index_header(std::span(header.data(), header_read.bytes));
  if (!count) return fail(failure_kind::not_index_file, path);
  index.entry_count = *count;

  try {
    index.entries.reserve(index.entry_count);
  } catch (const std::bad_alloc&) {
    index.table_allocated = false;  // reported once the output exists
    return {};
  }
  std::array<std::uint8_t, index_max_size - index_header_size> records{};
  const std::size_t wanted = index.entry_count * index_record_size;
  // A read error among the records ends them like the end of the file: the
  // records before it are listed, then the run fails.
  const std::size_t whole = read_fully(fd, records.data(), wanted).bytes / index_record_size;
  for (std::size_t i = 0; i < whole; ++i) {
    index.entries.push_back(read_index_entry(
        std::span<const std::uint8_t, index_record_size>(&records[i * index_record_size], index_record_size)));
  }
  index.ends_inside_records = whole < index.entry_count;
  return {};
}

failure list_entries(console& out, const std::vector<index_entry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!out.print(listing_line(static_cast<unsigned>(i), entries[i].name))) {
      return fail(failure_kind::cant_write, std::string(standard_output_name));
    }
  }
  return {};
}

}  // namespace

failure run_index_stage(const command_line& args, console& out, run_state& state) {
  state.index_path = args.index_path;
  state.output_path = args.output_path;

  unique_fd index_fd;
  struct stat index_info {};
  if (failure f = open_index(state.index_path, index_fd, index_info)) return f;
  index_contents index;
  if (failure f = read_index(index_fd.get(), state.index_path, index)) return f;
  index_fd.reset();

  // The records are read before the output is created so that an output
  // naming one of the inputs is refused before anything is truncated; what
  // the user sees keeps its order all the same.
  if (output_is_an_input(state.output_path, index_info, state.index_path, index.entries)) {
    return fail(failure_kind::overwrites_input, state.output_path);
  }
  state.output = output_file::create(state.output_path);
  if (!state.output) return fail(failure_kind::cant_open, state.output_path);
  if (!index.table_allocated) return fail(failure_kind::no_memory);

  if (failure f = list_entries(out, index.entries)) return f;
  if (index.ends_inside_records) return fail(failure_kind::cant_read, state.index_path);

  state.entries = std::move(index.entries);
  state.live_count = 0;
  for (const index_entry& entry : state.entries) state.live_count += entry.is_live() ? 1 : 0;
  return {};
}

}  // namespace honmon
