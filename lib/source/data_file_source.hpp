#pragma once
// The one way the library reads a set's data files. The conversion,
// extract_entry, the reader, survey_set (and so the mount and the C and
// Python interfaces) all open and read them through a data_file_source.
//
// How to use it:
//   data_file_source files(index_path);          // opens the index's folder, once
//   read_index(files.index_path(), files.directory(), index);
//   files.expect(names);                         // the live entries' names, in order
//   if (const outcome failed = files.open(k); !failed.ok()) ...
//   files.source(k)->read_at(offset, dst, size); // positional reads
//   files.path(k);                               // the path for messages
//
// - A file is found once, by the case search in the set's folder, through
//   that folder's handle; the name that opened is kept, with the file's
//   state at opening (identity, size, modification and change time).
// - At most `most_open` files keep a descriptor; the one read least recently
//   lets go of its own when another needs one, and when the system runs out
//   of descriptors the idle ones go first (a read in progress is waited
//   for, and so is an open under way, which may hold one). A file whose
//   descriptor went is opened again through the same
//   folder handle by the same name, never by a path, and only if it is still
//   the file that opened (the same identity).
// - Every read is positional (no mapping: a read error or a file cut short
//   is a short read, never a signal) and is followed by the change check: a
//   file whose identity, size or times differ from those at opening reads
//   nothing from then on, so that no read gives bytes of another set.
// - A short read means the file ends there, cannot be read, or changed: the
//   caller reports data_file_cut_short with path(k).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <honmon/honmon.hpp>

#include "location/open_any_case.hpp"
#include "platform/platform.hpp"

namespace honmon {

// How a set's files will be read: the system reads ahead of a sequential
// reader (the conversion) harder.
enum class read_pattern { random, sequential };

// Whether a read of `wanted` bytes at the start of a file of `size` bytes
// (as it opened, where known) that gave `got` stopped before the file's
// end: a read error or a changed file, not a file too short to be a data
// file.
inline bool stopped_before_end(std::size_t got, std::size_t wanted, std::optional<std::uint64_t> size) {
  return got < wanted && size && *size > got;
}

class data_file_source {
 public:
  // Enough for a set of 255 within a small limit of descriptors (macOS: 256).
  static constexpr std::size_t usual_most_open = 32;
  // Every file stays open while descriptors last: the conversion's output
  // guard opens them all, and the data stage reads each once, in order.
  static constexpr std::size_t while_descriptors_last = static_cast<std::size_t>(-1);

  // The data files of the index file at `index_path`, sought in its folder
  // (dir_of_path), which is opened here, once.
  explicit data_file_source(const std::string& index_path, read_pattern pattern = read_pattern::random,
                            std::size_t most_open = usual_most_open);
  // The files of the directory `directory_path` as `system` opens and lists
  // them (the tests' fakes); no index path.
  data_file_source(std::string directory_path, case_search_system& system, std::size_t most_open = usual_most_open);
  data_file_source(const data_file_source&) = delete;
  data_file_source& operator=(const data_file_source&) = delete;

  const std::string& index_path() const { return index_path_; }
  // The folder, for reading the index file and for the output's checks.
  data_directory& directory() { return directory_; }
  const data_directory& directory() const { return directory_; }

  // The names of the files to be opened, file k being names[k] (the live
  // entries' names in index order); the folder is listed for all of them
  // at once when it must be. Before any read: files opened for earlier
  // names are let go.
  void expect(const std::vector<std::string>& names);
  std::size_t count() const { return places_.size(); }

  // Finds and opens file `k`: ok, data_file_not_found with its name (and the
  // system's reason when a variant refused to open) or out_of_memory. Once a
  // file opened, later calls give ok at once; out of descriptors, with none
  // to let go, the file may be asked for again.
  outcome open(std::size_t k);
  // Whether the last open(k) failed for want of descriptors.
  bool ran_out(std::size_t k) const;
  // After open(k) succeeded:
  const std::string& path(std::size_t k) const;                     // the path it opened under
  std::optional<platform::file_identity> identity(std::size_t k) const;  // none where it cannot be read
  // Its size as it opened, where known: a read that ends before it failed
  // (a read error, or the file changed), and is no sign of a short file.
  std::optional<std::uint64_t> size(std::size_t k) const;
  // A source that reads file `k`; it must not outlive this.
  std::unique_ptr<data_source> source(std::size_t k);

  // Up to `size` bytes of file `k` at `offset`: fewer at its end, on a read
  // error, or when it can no longer be opened, is another file now, or has
  // changed since it opened.
  std::size_t read_at(std::size_t k, std::uint64_t offset, std::uint8_t* dst, std::size_t size);

  // For a run's progress: every byte read from now on is added to `into`
  // (null: none); and the sizes of the files opened, each file once.
  void count_reads(std::atomic<std::uint64_t>* into) { bytes_read_ = into; }
  std::uint64_t opened_bytes() const;

 private:
  using handle = std::shared_ptr<const platform::file>;
  struct place {
    std::string name;  // as stored
    std::string found;  // the name that opened, in the folder
    std::string path;
    bool opened = false;
    bool ran_out = false;
    std::optional<platform::file_identity> identity;
    std::optional<platform::file_state> state;  // as it opened; none where it cannot be read
    handle open;                                // null while it has no descriptor
    std::list<std::size_t>::iterator recent;    // its place in recent_, while open
    bool pinned = false;                        // kept open: its identity cannot be read
  };
  handle opened(std::size_t k);
  handle reopen(std::size_t k);
  void keep_open(std::size_t k, handle file);
  template <class attempt_fn>
  auto open_with_descriptor(attempt_fn attempt);
  void settle(bool changed);
  bool let_one_go(std::unique_lock<std::mutex>& lock);
  void read_ended(handle& file);
  lookup find(std::size_t k);

  std::string index_path_;
  data_directory directory_;
  read_pattern pattern_;
  std::size_t most_open_;
  std::mutex mutex_;  // guards the places' descriptors and recent_
  std::condition_variable changed_;  // a read or an open ended, or a file let go
  std::vector<place> places_;
  std::list<std::size_t> recent_;  // the files open, the least recently used first
  std::size_t reads_ = 0;     // reads in progress
  std::size_t opening_ = 0;   // opens in progress, or opened and not yet in place
  // Reads ended, files let go and opens settled with a file: a descriptor
  // may have come free since the count was read.
  std::uint64_t events_ = 0;
  std::atomic<std::uint64_t>* bytes_read_ = nullptr;
};

}  // namespace honmon
