#pragma once
// Hands out the items of every data file of a set (set_item.hpp), numbered
// in output order, to the decoders: the decoders go on across data files, so
// that the tail of one overlaps the head of the next. A file is opened, and
// its header and block table read, when the decoders reach it, by one of
// them at a time and outside the lock, so that a slow open (a case search)
// keeps no other decoder from its next batch.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <honmon/honmon.hpp>

#include "batch/block_reader.hpp"
#include "batch/set_item.hpp"

namespace honmon {

// Opens the data files of a set, one after another.
class data_file_opener {
 public:
  struct opened {
    std::unique_ptr<data_source> source;  // null when it did not open
    std::string path;                     // the path that opened
    // Its size as it opened, where known: a read that ends before it has
    // failed, and the header it cut short is no sign of another file.
    std::optional<std::uint64_t> size;
    outcome failure;                      // why it did not
    bool out_of_resources = false;        // descriptors ran out: another try may succeed
  };
  virtual ~data_file_opener() = default;
  // File `k` of the set, k from 0 on, in order (a file whose open ran out of
  // descriptors is asked for again). Calls never overlap, but come from any
  // thread.
  virtual opened open(std::size_t k) = 0;
};

class set_dispenser {
 public:
  set_dispenser(data_file_opener& opener, std::size_t file_count, std::size_t batch_target_bytes,
                std::size_t most_blocks);

  // The next item; waits while another decoder opens the next file, or while
  // a retry waits for its turn. The last item is a `set_end`; after it, and
  // once stopped, nothing. `reader` is the caller's: a file opened here is
  // read through it.
  std::optional<set_item> next(block_reader& reader);
  // The writer, at the turn of `retry` (numbered `sequence`): opens the file
  // again. The item returned, a file_without_blocks, names the file in that
  // same turn and carries the failure if it still does not open; its batches
  // are handed out from then on.
  set_item reopen(const descriptor_retry& retry, std::uint32_t sequence, block_reader& reader);
  // No more items; every decoder waiting here returns.
  void stop();

 private:
  struct prepared {
    std::shared_ptr<file_job> job;  // set when the file opened
    outcome failure;
    bool retry = false;  // out of descriptors while another file was open
  };

  static bool has_blocks(const prepared& file);
  std::optional<set_item> take_batch();
  set_item numbered(prepared file);
  prepared prepare_or_fail(std::size_t k, block_reader& reader);
  prepared prepare(std::size_t k, block_reader& reader);
  prepared read_table(data_file_opener::opened opened, block_reader& reader);

  std::mutex mutex_;
  std::condition_variable changed_;  // an open finished, a retry was served, or the run stopped
  data_file_opener& opener_;
  std::size_t file_count_;
  std::size_t batch_target_bytes_;
  std::size_t most_blocks_;
  std::size_t next_file_ = 0;
  std::uint32_t next_sequence_ = 0;
  std::size_t files_opened_ = 0;
  std::shared_ptr<file_job> current_;
  bool current_named_ = false;  // its opening item was handed out
  bool opening_ = false;        // a decoder is opening file next_file_ - 1, outside the lock
  std::optional<prepared> opened_;  // what that open gave, not yet handed out
  bool waiting_for_reopen_ = false;
  bool ended_ = false;
  bool stopped_ = false;
  std::weak_ptr<file_job> last_opened_;  // open while some item still names it
};

}  // namespace honmon
