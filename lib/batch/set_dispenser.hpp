#pragma once
// Hands out the batches of every data file of a set, in output order, to
// the workers, numbered on from file to file: the workers go on across data
// files, so that the tail of one overlaps the head of the next. A file is
// opened, and its header and block table read, when the workers reach it;
// what that meets (a failure, an empty file) travels as an item of its own
// and is reported only at its turn, after every byte ahead of it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <honmon/honmon.hpp>

#include "batch/block_reader.hpp"
#include "format/data_header.hpp"

namespace honmon {

// Opens the data files of a set, one after another.
class data_file_opener {
 public:
  struct opened {
    std::unique_ptr<data_source> source;  // null when it did not open
    std::string path;                     // the path that opened
    outcome failure;                      // why it did not
    bool out_of_resources = false;        // descriptors ran out: another try may succeed
  };
  virtual ~data_file_opener() = default;
  // File `k` of the set, k from 0 on, each once and in order. Called with
  // the dispenser's lock held, from any worker.
  virtual opened open(std::size_t k) = 0;
};

// One data file from its opening to the end of its last batch; it closes
// when the last item naming it is gone.
struct file_job {
  std::size_t number = 0;  // counted from 1, in the order the files open
  std::unique_ptr<data_source> source;
  std::string path;
  std::unique_ptr<std::uint8_t[]> entries;
  block_table table{nullptr, 0};
  std::size_t next_block = 0;                   // under the dispenser's lock
  std::atomic<std::size_t> bytes_per_block{1};  // sizes its batches
  std::size_t first_block_bytes = 0;            // the buffer its first block needs
};

struct set_item {
  std::shared_ptr<file_job> file;  // null for a file that did not open
  std::size_t first_block = 0;
  std::size_t end_block = 0;
  std::uint32_t sequence = 0;
  bool opens_file = false;  // the turn names the file before its bytes
  bool more_batches = false;  // the file has batches left after this one
  outcome failure;          // met while preparing: reported at this turn
  // The open ran out of descriptors while earlier files were still open:
  // it is tried again at this turn, when they are closed.
  std::optional<std::size_t> reopen;
};

class set_dispenser {
 public:
  set_dispenser(data_file_opener& opener, std::size_t file_count, std::size_t batch_target_bytes,
                std::size_t most_blocks);

  // The next item, or nothing when the set is done or waits on a reopen.
  // `reader` is the caller's: a file opened here is read through it.
  std::optional<set_item> next(block_reader& reader);
  // At a reopen's turn: opens file `k` again, and hands out its batches from
  // then on. The item returned holds that turn and names the file; it
  // carries the failure if the file still does not open.
  set_item reopen(std::size_t k, std::uint32_t sequence, block_reader& reader);

 private:
  std::optional<set_item> take_batch();
  set_item prepare_or_fail(std::size_t k, block_reader& reader);
  set_item prepare(std::size_t k, block_reader& reader);
  set_item read_table(data_file_opener::opened opened, block_reader& reader);

  std::mutex mutex_;
  data_file_opener& opener_;
  std::size_t file_count_;
  std::size_t batch_target_bytes_;
  std::size_t most_blocks_;
  std::size_t next_file_ = 0;
  std::uint32_t next_sequence_ = 0;
  std::size_t files_opened_ = 0;
  std::shared_ptr<file_job> current_;
  bool current_named_ = false;  // its opening item was handed out
  bool waiting_for_reopen_ = false;
  std::weak_ptr<file_job> last_opened_;  // open while some item still names it
};

}  // namespace honmon
