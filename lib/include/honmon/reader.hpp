#pragma once
// Reading a set in place: any byte range of the file that convert_set would
// write, without writing it. Opening a set finds its data files as
// convert_set does and learns the size of every block from its tokens'
// length fields, without decoding; a read then decodes only the blocks it
// overlaps, and keeps the latest in a bounded cache.
//
// The same contract as the rest of the library: no call throws, prints or
// ends the process, and every outcome is a value.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <honmon/export.hpp>
#include <honmon/honmon.hpp>

namespace honmon {

// An index file's entries, read without opening any data file.
struct set_index {
  // ok, or what convert_set would give: index_not_opened, not_index_file,
  // index_cut_short (with `entries` holding the whole records before the
  // cut), out_of_memory.
  outcome result;
  std::vector<index_entry> entries;  // every entry, live or not, in index order
  std::size_t live_count = 0;
};

HONMON_API set_index read_set_index(const std::string& index_path) noexcept;

struct reader_options {
  // Decoded blocks kept for later reads, in bytes. 0 keeps none.
  std::size_t cache_bytes = std::size_t{8} << 20;
  // Threads that scan the blocks when the set opens and decode ahead of
  // reads that advance in order: 0 for one per CPU, up to four.
  unsigned workers = 0;
  // The largest output file a set may stand for, directory page included;
  // 0 for no limit. A larger set does not open (output_limit_reached),
  // before any byte is decoded.
  std::uint64_t output_limit = 0;
  // Refuse to open, or to survey, a set that this process's standard output
  // writes into (would_overwrite_input, subject "standard output"): the
  // index file, or a data file that opened, judged on the files opened.
  // For a program that prints what it learns about the set there.
  bool refuse_standard_output = false;
};

// When a file was last modified, since 1970-01-01 00:00 UTC.
struct modification_time {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// Where a live entry's decoded data lie in the output file: [begin, end).
struct entry_range {
  std::size_t entry = 0;  // its number in the index, from 0
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

class HONMON_API set_reader {
 public:
  // Opens the set of the index file at `index_path`: reads the index, finds
  // every live entry's data file in the index file's directory as
  // convert_set does, reads their block tables and learns every block's
  // size. A set that convert_set could not convert whole does not open, and
  // the outcome is the one convert_set would give (index_*, not_index_file,
  // data_file_not_found, not_data_file, data_file_cut_short, out_of_memory).
  static outcome open(const std::string& index_path, std::unique_ptr<set_reader>& reader,
                      const reader_options& options = {}) noexcept;

  ~set_reader();
  set_reader(const set_reader&) = delete;
  set_reader& operator=(const set_reader&) = delete;

  const std::vector<index_entry>& entries() const noexcept;
  // The size of the whole output file, directory page included.
  std::uint64_t size() const noexcept;
  // One range per live entry, in index order.
  const std::vector<entry_range>& live_ranges() const noexcept;
  // When the index file was last modified, as it opened.
  modification_time index_modified() const noexcept;
  // The path each live entry's data file opened under, in index order.
  const std::vector<std::string>& data_file_paths() const noexcept;

  // Copies the output file's bytes from `offset` into `buffer` and sets
  // `bytes_read`: fewer than buffer.size() only at the end of the file (none
  // at or past it), which is not a failure. A data file that has changed
  // (its identity, size, modification or change time differ from those at
  // opening), shrunk or can no longer be read since the set opened fails
  // every read of it with data_file_cut_short and its path (blocks still in
  // the cache are served: the set as it opened); out_of_memory when no
  // block buffer can be had. After a failure `bytes_read` counts the bytes
  // before the failing block, which are right. Several threads may read at
  // once; a process forked with the reader open reads it in the child
  // (honmon.h says how). A data file
  // the reader closed (it keeps a few open) is opened again by its path,
  // and read only while it is still the file that opened.
  outcome read_at(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& bytes_read) const noexcept;

  // Decodes every block and checks it as reading the whole output would,
  // but each distinct block (a data file and an offset in it) once, however
  // often the block tables name it: it gives the same bytes every time, and
  // a table that names one block 65,535 times stands for up to 64 GiB. The
  // cache is not used. The outcome is the one of reading the output from
  // start to end: ok, or the first failing block's in output order
  // (data_file_cut_short and its path, out_of_memory). `done`, when given,
  // grows by the output bytes checked as they are checked, directory page
  // included, up to size(): for a program's progress.
  outcome decode_every_block(std::atomic<std::uint64_t>* done = nullptr) const noexcept;

  // Bytes of the output file where the reader holds them, and what keeps
  // them there: the memory stays the piece's while `holder` lives, even
  // once the cache has let its block go.
  struct held_piece {
    std::span<const std::uint8_t> bytes;
    std::shared_ptr<const void> holder;  // null for bytes that live as long as the reader
  };
  // As read_at, without copying: the output's bytes from `offset`, up to
  // `size` of them, appended to `pieces` in order (a piece for each block
  // the range overlaps), for a caller that hands them on as they are (a
  // FUSE reply, a vectored write). `bytes_read` and the outcome are
  // read_at's; after a failure the pieces are the bytes before the failing
  // block.
  outcome read_pieces(std::uint64_t offset, std::size_t size, std::vector<held_piece>& pieces,
                      std::size_t& bytes_read) const noexcept;

 private:
  struct HONMON_LOCAL state;
  explicit set_reader(std::unique_ptr<state> opened);
  std::unique_ptr<state> state_;
};

// What a set holds, entry by entry, learnt as set_reader::open learns it
// (the case search, every data file's header and block table, the blocks'
// sizes from their tokens), without decoding, and going on past a data file
// that fails: for a listing of a set that may be damaged.
struct data_file_survey {
  std::size_t entry = 0;  // the live entry's number in the index, from 0
  // ok, or what this data file alone gives: data_file_not_found (with the
  // stored name), not_data_file, data_file_cut_short (with its path).
  outcome result;
  std::string path;                // where the case search found it; empty when it found none
  std::uint64_t decoded_size = 0;  // its decoded bytes, when result is ok
  // Where its bytes lie in the output file, when it and every live entry
  // before it are whole (placed); a conversion ends before the others.
  bool placed = false;
  entry_range range;
};

struct set_survey {
  // What convert_set and set_reader::open give for the set: ok, or the
  // failure of the index, or the first failing data file's in index order
  // (out_of_memory when memory ran out); or would_overwrite_input when
  // reader_options::refuse_standard_output refused it.
  outcome result;
  std::vector<index_entry> entries;     // every entry, live or not; the whole records of an index cut short
  std::vector<data_file_survey> files;  // one per live entry, in index order; none when the index failed
  std::uint64_t size = 0;               // of the output file, when result is ok
};

// Surveys the set of the index file at `index_path` (options.workers scan
// the blocks; the cache is not used).
HONMON_API set_survey survey_set(const std::string& index_path, const reader_options& options = {}) noexcept;

}  // namespace honmon
