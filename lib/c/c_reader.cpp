// The C interface's reader: the index alone, and a set read in place,
// behind opaque handles.

#include <memory>
#include <new>

#include "c/c_bridge.hpp"

// Owns the complete result of reading an index. The count and entry calls answer from this memory
// and do not touch the file again.
struct honmon_index {
  honmon::set_index contents;
};

// Wraps the pointer that set_reader::open fills in. Handles are given out only after a successful
// open, and the calls below rely on that when they dereference the inner pointer having tested
// only the handle.
struct honmon_reader {
  std::unique_ptr<honmon::set_reader> reader;
};

namespace honmon::c_api {

namespace {

// Numbers start at 0, so with 3 entries 0 to 2 give 1 and number 3 gives 0. On 0 the caller's
// struct is left as it was.
int copy_entry(const std::vector<index_entry>& entries, std::size_t number, honmon_entry* entry) {
  if (entry == nullptr || number >= entries.size()) return 0;
  *entry = to_c(entries[number]);
  return 1;
}

}  // namespace

}  // namespace honmon::c_api

using namespace honmon;
using namespace honmon::c_api;

extern "C" {

honmon_status honmon_index_read(const char* index_path, honmon_index** index, honmon_outcome* out) {
  return guarded(out, [&] {
    // The place for the handle is checked first and cleared next. From then on each failure, an
    // exception included, leaves the caller a null handle, which honmon_index_close accepts.
    if (index == nullptr) return missing_argument();
    *index = nullptr;
    if (index_path == nullptr) return missing_argument();
    // The unique_ptr keeps ownership until success is known, so a failed read frees the contents
    // when the lambda returns.
    auto read = std::make_unique<honmon_index>(honmon_index{read_set_index(index_path)});
    // Copied out because release() below empties `read`, after which the outcome could not be
    // reached through it.
    const outcome result = read->contents.result;
    if (result.ok()) *index = read.release();
    return result;
  });
}

size_t honmon_index_entry_count(const honmon_index* index) {
  // A null handle counts as an index without entries, so a loop over the count does nothing.
  return index == nullptr ? 0 : index->contents.entries.size();
}

size_t honmon_index_live_count(const honmon_index* index) { return index == nullptr ? 0 : index->contents.live_count; }

int honmon_index_entry(const honmon_index* index, size_t number, honmon_entry* entry) {
  return index == nullptr ? 0 : copy_entry(index->contents.entries, number, entry);
}

void honmon_index_close(honmon_index* index) { delete index; }

honmon_status honmon_reader_open(const char* index_path, const honmon_options* options, honmon_reader** reader,
                                 honmon_outcome* out) {
  return guarded(out, [&] {
    if (reader == nullptr) return missing_argument();
    *reader = nullptr;
    if (index_path == nullptr) return missing_argument();
    // The handle is allocated before the set is opened, so once the open succeeds nothing is left
    // that could fail.
    auto opened = std::make_unique<honmon_reader>();
    const outcome result = set_reader::open(index_path, opened->reader, reader_options_from(options));
    if (result.ok()) *reader = opened.release();
    return result;
  });
}

uint64_t honmon_reader_size(const honmon_reader* reader) { return reader == nullptr ? 0 : reader->reader->size(); }

size_t honmon_reader_entry_count(const honmon_reader* reader) {
  return reader == nullptr ? 0 : reader->reader->entries().size();
}

int honmon_reader_entry(const honmon_reader* reader, size_t number, honmon_entry* entry) {
  return reader == nullptr ? 0 : copy_entry(reader->reader->entries(), number, entry);
}

size_t honmon_reader_live_count(const honmon_reader* reader) {
  return reader == nullptr ? 0 : reader->reader->live_ranges().size();
}

// Here live_number counts the live ranges, not the index's entries, and honmon_reader_live_count
// is its bound: with 2 ranges, 0 and 1 are valid and 2 gives 0. The entry that a range belongs to
// is returned in the range itself.
int honmon_reader_live_range(const honmon_reader* reader, size_t live_number, honmon_range* range) {
  if (reader == nullptr || range == nullptr) return 0;
  const std::vector<entry_range>& ranges = reader->reader->live_ranges();
  if (live_number >= ranges.size()) return 0;
  const entry_range& found = ranges[live_number];
  *range = honmon_range{static_cast<uint32_t>(found.entry), found.begin, found.end};
  return 1;
}

honmon_status honmon_reader_read_at(const honmon_reader* reader, uint64_t offset, uint8_t* buffer, size_t size,
                                    size_t* bytes_read, honmon_outcome* out) {
  return guarded(out, [&] {
    std::size_t got = 0;
    // Cleared before the arguments are judged, so a refused call or an exception reports 0 bytes.
    if (bytes_read != nullptr) *bytes_read = 0;
    // A null buffer is allowed for a read of size 0, but bytes_read is required, as nothing else
    // tells the caller how much of the buffer was filled.
    if (reader == nullptr || bytes_read == nullptr || (buffer == nullptr && size != 0)) return missing_argument();
    // The count is passed on whatever the outcome is, so bytes obtained before a failure are still
    // reported.
    const outcome result = reader->reader->read_at(offset, std::span(buffer, size), got);
    *bytes_read = got;
    return result;
  });
}

void honmon_reader_close(honmon_reader* reader) { delete reader; }

}  // extern "C"
