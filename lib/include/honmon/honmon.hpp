#pragma once
// libhonmon: reads a set of compressed dictionary files (an index file with
// the magic "SSEDINFO" and one data file with the magic "SSEDDATA" per live
// entry) and produces the one uncompressed file they stand for: a directory
// page, then every live entry's decoded data, in index order.
//
// The contract:
// - No call throws, prints, or ends the process. Every outcome is a value.
// - Bytes reach a sink strictly in output order. After a failure the sink
//   holds exactly the bytes before the failing block or file, never a byte
//   of a later one.
// - Inputs are only ever read. A `file_sink` refuses to write over the index
//   file or a data file, under any spelling or link, deciding on the file it
//   opened.
// - Threads. Up to `decode_options::workers` threads decode; the caller's
//   thread writes, and decodes too while no other thread is needed (a set of
//   small files, or `workers = 1`). What a caller implements is called as
//   follows:
//     call                              thread                       overlap
//     set_observer::entry_listed        the caller's                 never
//     output_sink::begin, finish        the caller's                 never
//     set_observer::data_file_opened    the caller's                 never
//     output_sink::append               the caller's                 never
//     data_source::read_at              any decoding thread          yes, at once
//   data_file_opened and append come in output order, one after the other.

#include <cstddef>
#include <cstdint>
#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <honmon/block.hpp>
#include <honmon/export.hpp>
#include <honmon/format.hpp>

#include <honmon/version.h>  // HONMON_VERSION_STRING, HONMON_VERSION_NUMBER and the parts, made by the build

namespace honmon {

// The library's version, "MAJOR.MINOR.PATCH"; the same as
// HONMON_VERSION_STRING when the headers and the library agree.
HONMON_API const char* version() noexcept;

// Every outcome of a library call.
enum class status {
  ok,
  stopped,                    // the observer or decode_options::stop asked to stop
  index_not_opened,           // the index file is missing, unreadable or a directory
  not_index_file,             // its first 8 bytes are not "SSEDINFO", or it is shorter than a header
  index_cut_short,            // it ends, or cannot be read, inside its records
  output_not_created,         // the output file cannot be created or opened
  output_in_use,              // another conversion holds the output file
  would_overwrite_input,      // the output is, or would shadow, an input file
  output_is_standard_output,  // the output is the file standard output writes to
  data_file_not_found,        // no case variant of a live entry's name opens
  not_data_file,              // a data file's first 8 bytes are not "SSEDDATA"
  data_file_cut_short,        // a data file ends, or cannot be read, before a header, table, block or token
  write_failed,               // the sink refused bytes, or closing the output failed
  out_of_memory,
  invalid_argument,           // a required argument was missing (a NULL pointer through the C interface)
  output_limit_reached,       // the output would grow past decode_options::output_limit
};

// A stable lower-case name of `code`, such as "data_file_not_found".
HONMON_API const char* status_name(status code) noexcept;

// An outcome, with what it concerns (`subject`) and the system's reason
// where the system gave one (`reason`, its text for errno or GetLastError:
// "No such file or directory"; empty otherwise).
//   code                          subject
//   index_not_opened              the index path as given
//   not_index_file                the index path as given
//   index_cut_short               the index path as given
//   data_file_not_found           the entry's name as stored in the index
//   data_file_cut_short           the data file's path as it opened
//   would_overwrite_input         empty, or "standard output" when that is
//                                 what writes into an input (file_sink's
//                                 refuse_standard_output)
//   everything else               empty
// The outcomes of the sink (output_*, would_overwrite_input, write_failed)
// name nothing else here, since the caller knows its sink: a file_sink tells
// its path and reason itself (file_sink::path, file_sink::reason).
struct outcome {
  outcome() = default;
  outcome(status what, std::string about = {}, std::string why = {})
      : code(what), subject(std::move(about)), reason(std::move(why)) {}
  status code = status::ok;
  std::string subject;
  std::string reason;
  bool ok() const { return code == status::ok; }
};

using byte_span = std::span<const std::uint8_t>;

// Where a data file's bytes come from.
class HONMON_API data_source {
 public:
  virtual ~data_source() = default;
  // Reads up to `size` bytes at `offset` into `dst` and returns how many were
  // read: fewer than `size` means the data ends there or cannot be read.
  // Called from several threads at once; must not throw.
  virtual std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const = 0;
};

// Where the output goes.
class HONMON_API output_sink {
 public:
  virtual ~output_sink() = default;
  // Called once by convert_set, after the index has been read whole and
  // listed, and before anything is appended. A failure ends the conversion
  // with that status.
  virtual status begin() noexcept;
  // Appends the pieces in order; false when they could not all be written.
  // Calls never overlap (the table at the top). An append that throws has
  // failed: the conversion ends with write_failed (out_of_memory for
  // std::bad_alloc), and the sink is not called again.
  virtual bool append(std::span<const byte_span> pieces) = 0;
  // Called once by convert_set after the last byte of a conversion that
  // succeeded so far; write_failed when the output cannot be completed.
  virtual status finish() noexcept;
};

// A data file in memory.
class HONMON_API memory_source final : public data_source {
 public:
  explicit memory_source(byte_span bytes) : bytes_(bytes) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override;

 private:
  friend struct memory_source_access;  // the library decodes in place
  byte_span bytes_;  // not owned
};

// Collects the output in memory; past `capacity` bytes it refuses, like a
// full disk, and the conversion fails with write_failed.
class HONMON_API memory_sink final : public output_sink {
 public:
  explicit memory_sink(std::size_t capacity = std::numeric_limits<std::size_t>::max()) : capacity_(capacity) {}
  bool append(std::span<const byte_span> pieces) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t capacity_;
};

// A data file on disk, read by positional reads: a read error, a file cut
// short meanwhile, and every read once the file has changed (its identity,
// size, modification or change time differ from those at opening: rewritten
// in place, even with its time put back) is a short read.
class HONMON_API file_source final : public data_source {
 public:
  // Opens `path` for reading (not a directory); check ok() before use.
  explicit file_source(const std::string& path);
  ~file_source() override;
  file_source(const file_source&) = delete;
  file_source& operator=(const file_source&) = delete;
  bool ok() const;
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override;

 private:
  struct handle;
  std::unique_ptr<handle> handle_;
};

// The output file on disk.
//
// Given to convert_set, it is guarded against the set's inputs, on the file
// it opened rather than on its path: once the index has been read, the path
// is opened, or created, without truncating; the opened file must not be
// the index file or a data file the run would read (under any spelling or
// link), nor standard output's own file or pipe when asked; a file the run
// created that the case search would now find in place of a live entry's
// data file is removed again (would_overwrite_input). Then it is locked
// against other conversions (output_in_use), the entries are listed, and
// only when the index is whole and the listing succeeded is it emptied, by
// begin(). A run that fails before then leaves an existing file as it was.
// The lock is held until finish() or the sink's end.
//
// Each conversion, and each open(), starts the file afresh: a sink may be
// used again after a failed conversion.
// A folder that a program makes files in (an extraction's NNN-NAME files),
// opened once, by its path, when this is constructed: every file_sink made
// in it creates its file, and removes it again, through this one handle, so
// that a rename of the folder or of a folder on its path, or a swap of a
// link there, after the open cannot send a later file into another folder;
// and the checks against a set's inputs judge this folder (whether it is
// the set's own), however its path is spelt. On Windows the folder is held
// open, which keeps it from being renamed or removed meanwhile, and its
// files are made through its path as given. It must outlive the sinks made
// in it.
class HONMON_API output_folder final {
 public:
  explicit output_folder(std::string path);
  ~output_folder();
  output_folder(const output_folder&) = delete;
  output_folder& operator=(const output_folder&) = delete;

  // Whether the folder opened; when not, status() is output_not_created (or
  // out_of_memory) and reason() holds the system's words ("No such file or
  // directory"; empty when it gave none).
  bool is_open() const;
  status opened() const { return opened_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  friend struct file_sink_access;
  struct handle;
  std::string path_;
  std::string reason_;
  status opened_ = status::ok;
  std::unique_ptr<handle> handle_;
};

class HONMON_API file_sink final : public output_sink {
 public:
  struct options {
    // Also refuse the file or the pipe that this process's standard output
    // writes to, for a program that prints there while it converts; and
    // refuse to convert at all when standard output writes into the index
    // file or a data file (would_overwrite_input, "standard output"), before
    // anything is printed.
    bool refuse_standard_output = false;
    // The path's last name is one the program made (an entry's file name),
    // not one the user gave. Whatever stands under that name in the folder
    // (a file, a symbolic link, another user's planted link) is removed,
    // unless it is the index file or a data file the set reads
    // (would_overwrite_input), and the file is created anew, exclusively
    // and never through a link. Without it a given name is opened as it is
    // (a link to an existing file is followed) or created; a link that
    // leads nowhere is refused (output_not_created), never followed.
    bool fresh_file = false;
  };
  explicit file_sink(std::string path) : file_sink(std::move(path), options{}) {}
  file_sink(std::string path, options how);
  // The file `name` (one name, no separator) in `folder`, made through the
  // folder's handle; path() is the folder's path joined with the name
  // (path_in_directory). A name that is not one name, or a folder that did
  // not open, fails as a file that cannot be created (output_not_created).
  file_sink(const output_folder& folder, std::string name, options how);
  ~file_sink() override;
  file_sink(const file_sink&) = delete;
  file_sink& operator=(const file_sink&) = delete;

  // Opens, locks and empties the output, without the checks against a
  // set's inputs: for decode_data_file on its own.
  status open();
  // After convert_set's checks, empties the file they opened; otherwise the
  // same as open().
  status begin() noexcept override;
  bool append(std::span<const byte_span> pieces) override;
  // Closes the file: write_failed when the close reports a failed write.
  status finish() noexcept override;
  const std::string& path() const { return path_; }
  // The system's reason for the last failure to open, write or close the
  // file ("Permission denied"); empty when the system gave none.
  const std::string& reason() const { return reason_; }

 private:
  friend struct file_sink_access;  // the set conversion's checks, inside the library
  struct handle;
  std::string path_;
  std::string reason_;
  options how_;
  const output_folder* folder_ = nullptr;  // the folder it is made in, when given
  std::string name_in_folder_;
  std::unique_ptr<handle> handle_;
};

// How far a conversion or an extraction is, for a program that shows it
// from a thread of its own: any thread may read the counters at any time.
struct decode_progress {
  // The sizes of the data files the run reads, each file once, as they
  // opened: set once they have all opened, before the first decoded byte
  // is written; 0 until then.
  std::atomic<std::uint64_t> data_bytes{0};
  // The bytes read from them so far: past data_bytes when a block table
  // names blocks more than once.
  std::atomic<std::uint64_t> data_read{0};
  // The decoded bytes appended to the sink so far, after each write of up
  // to a megabyte (the directory page is not counted).
  std::atomic<std::uint64_t> written{0};
};

struct decode_options {
  // How many threads decode blocks at once: 0 for one per CPU's worth of
  // time this process may use (its affinity mask and, on Linux, its control
  // group's CPU quota), four on two CPUs (where the conversion's writer
  // takes much of one), up to 4, past which writing is the only limit. A
  // larger number is kept to at most 4 per such CPU, and never more than 64.
  unsigned workers = 0;
  // Set to true from any thread to stop: the conversion ends before its next
  // batch of blocks (about a megabyte) with status::stopped, and the sink
  // holds whole blocks only. Null: nothing stops it but the observer.
  const std::atomic<bool>* stop = nullptr;
  // The most bytes the output may hold, directory page included; 0 for no
  // limit. An output that would grow past it ends with
  // status::output_limit_reached, holding the whole blocks that fit.
  std::uint64_t output_limit = 0;
  // When given, kept up to date as the run goes (decode_progress).
  decode_progress* progress = nullptr;
};

// Checks a data file's magic, then decodes every block in table order and
// appends the bytes to `sink`. Outcomes: ok, not_data_file,
// data_file_cut_short, write_failed, out_of_memory. After a failure the sink
// holds every block before the failing one, and nothing after it.
HONMON_API status decode_data_file(const data_source& source, output_sink& sink, const decode_options& options = {}) noexcept;

// One record of the index, as the index stores it.
struct index_entry {
  std::uint8_t kind = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t length = 0;  // end - start, modulo 2^32
  std::array<std::uint8_t, 4> attributes{};
  std::string name;  // the data file's name: at most 31 bytes, no terminator

  // An entry with start 0 has no data file and no directory record.
  bool is_live() const { return start != 0; }
};

// A file name for entry `entry_number` (from 0) of an index, whose stored
// name is `stored_name`, that means the same file on Linux and on Windows:
// the number in at least three digits, "-", then the stored name with every
// byte that cannot stand in a file name on either system (a control byte,
// DEL, one of / \\ : * ? " < > |, and "%" itself), and a trailing dot or
// space, written as "%" and its two upper-case hexadecimal digits. Other
// bytes are kept as they are. "012-A/B." gives "012-A%2FB%2E"; an empty name
// gives "012-". On Windows the name is read a character at a time in the
// ANSI code page (name_character_size): a two-byte character whose second
// byte must be replaced is written whole, so that the name reads back
// (under cp932 "\x95\\" for 表 gives "%95%5C", where the byte alone would
// leave "\x95%" to be read as one character). The result is never empty,
// ".", ".." or a device name of Windows, and the numbers keep the names of
// one index apart.
HONMON_API std::string entry_file_name(std::size_t entry_number, std::string_view stored_name);

// The bytes of the character that starts at byte `at` of a stored name, as
// the system reads names (and the case search compares them): 2 for a
// two-byte character of the ANSI code page on Windows (under cp932 the
// second byte may be a letter or "\\", which is then part of its
// character), 1 otherwise; 0 at or past the end. For programs that match
// names as the case search does: only the one-byte ASCII letters A to Z
// and a to z are the same letter in either case.
HONMON_API std::size_t name_character_size(std::string_view name, std::size_t at) noexcept;

// Told about a conversion's progress, in output order, never by two calls at
// once (on which threads: the table at the top). Returning false stops the
// conversion with status::stopped.
class HONMON_API set_observer {
 public:
  virtual ~set_observer() = default;
  // Entry `number` (from 0) of the index, live or not, as it is read.
  virtual bool entry_listed(unsigned number, const index_entry& entry) noexcept;
  // The data file of the next live entry has opened under `path` (the index
  // file's directory joined with the name in the case that opened, as
  // path_in_directory joins them), and its bytes come next.
  virtual bool data_file_opened(const std::string& path) noexcept;
  // Every entry of the index has been listed, and the output is not yet
  // emptied: an observer that gathers the listing writes it now, so that a
  // failure to write it still leaves the output as it was. Not called when
  // the listing stopped early.
  virtual bool listing_ended() noexcept;
};

// The directory in which convert_set seeks the data files of the index file
// at `index_path`: its directory part, the whole path examined, or "." (and
// "/" for "/x.idx"). On POSIX a "/" anywhere wins over "\\". On Windows
// both separate alike (only "\\" under "\\\\?\\"), and a root stays whole:
// "\\x.idx" gives "\\", "C:x.idx" gives "C:" (that drive's current
// directory), "C:\\x.idx" gives "C:\\".
HONMON_API std::string dir_of_path(std::string_view index_path);

// The path of the file `name` in `directory`, as convert_set builds it: on
// POSIX directory + "/" + name; on Windows joined with "\\", and with none
// added after a root or a separator that ends the directory.
HONMON_API std::string path_in_directory(std::string_view directory, std::string_view name);

// The whole conversion: reads the index file at `index_path`, lists its
// entries to `observer`, calls sink.begin(), writes the directory page, then
// finds each live entry's data file in the index file's directory (whatever
// the letter case of its name on disk), decodes it and appends it, and
// finally calls sink.finish(). `observer` may be null. A `file_sink` gets
// the checks described with it; an index that ends inside its records
// fails after the listing, before sink.begin().
HONMON_API outcome convert_set(const std::string& index_path, output_sink& sink, const decode_options& options = {},
                               set_observer* observer = nullptr) noexcept;

// One live entry's decoded data, exactly the bytes convert_set writes for
// it and nothing else: reads the index, finds entry `entry_number`'s data
// file as convert_set does, and decodes it into `sink` between sink.begin()
// and sink.finish(), as set_extraction::extract does (sink.begin() only
// once the data file has opened as a data file). The other entries' data
// files are not needed. A `file_sink` gets convert_set's checks against the
// set's inputs, and its lock. invalid_argument when the index has no live
// entry of that number; otherwise the outcomes of convert_set.
HONMON_API outcome extract_entry(const std::string& index_path, std::size_t entry_number, output_sink& sink,
                                 const decode_options& options = {}) noexcept;

// A set opened once for taking out one entry after another, as a program
// that extracts many entries in one run does: the index is read, and the
// index file's directory opened (and listed at most once), for every
// extraction together, and each data file name is sought once.
class HONMON_API set_extraction {
 public:
  // Reads the index file at `index_path`: ok, or index_not_opened,
  // not_index_file, index_cut_short (with the index path), out_of_memory.
  static outcome open(const std::string& index_path, std::unique_ptr<set_extraction>& extraction) noexcept;

  ~set_extraction();
  set_extraction(const set_extraction&) = delete;
  set_extraction& operator=(const set_extraction&) = delete;

  // Every entry of the index, live or not, in index order.
  const std::vector<index_entry>& entries() const noexcept;

  // One live entry's decoded data into `sink`, as extract_entry gives it,
  // on the set as it opened (a file_sink gets convert_set's checks and its
  // lock). The sink begins only once the entry's data file has opened and
  // starts with the data file magic: an entry whose data file is missing or
  // is no data file leaves an existing file_sink's file as it was. A
  // file_sink's file that this call created is removed again when the
  // extraction fails, so that no empty or partial file looks like an entry.
  // invalid_argument when the index has no live entry of that number.
  outcome extract(std::size_t entry_number, output_sink& sink, const decode_options& options = {}) noexcept;

  // would_overwrite_input (subject "standard output") when this process's
  // standard output writes into the index file or a live entry's data file,
  // judged on the files the extractions read; otherwise ok (out_of_memory
  // when memory ran out). For a program that writes an entry's bytes there
  // through a sink of its own; a file_sink checks its file itself.
  outcome check_standard_output() noexcept;

 private:
  struct HONMON_LOCAL state;
  explicit set_extraction(std::unique_ptr<state> opened);
  std::unique_ptr<state> state_;
};

}  // namespace honmon
