#pragma once
// The items of the pipeline that decodes a set, and the one rule of their
// order.
//
// The dispenser numbers the items of the whole set in output order (their
// `sequence`, counted on across data files). Decoders prepare items in any
// order, each into the ring slot of its sequence; ONLY THE WRITER acts on
// them, strictly in sequence, and for each item it does, in this order:
//   1. names the data file to the observer, if the item opens one;
//   2. appends the item's bytes;
//   3. reports the item's failure, if it has one, and ends the run there.
// So a file's opening line comes only after every byte ahead of it, and a
// failure only at its turn, after the bytes before it and before any byte
// after it. A `descriptor_retry` is acted on by the writer at its turn: every
// earlier file has closed by then, since an item lets go of its file before
// it is handed to the writer, and the dispenser hands out nothing after a
// retry until the writer has opened the file again. The `set_end` item comes
// last, and the writer stops at it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <honmon/honmon.hpp>

#include "format/data_header.hpp"

namespace honmon {

// One data file from its opening to the end of its last batch; it closes
// when the last item naming it is gone.
struct file_job {
  std::size_t number = 0;  // counted from 1, in the order the files open
  std::unique_ptr<data_source> source;
  std::string path;
  std::unique_ptr<std::uint8_t[]> entries;
  block_table table{nullptr, 0};
  std::size_t next_block = 0;                   // under the dispenser's lock
  std::atomic<std::size_t> bytes_per_block{1};  // sizes its batches; told by their decoders
  std::size_t first_block_bytes = 0;            // the buffer its first block needs
};

// Blocks [first_block, end_block) of a file: at least one, since an empty
// batch would take a turn that frees nothing and the dispenser could hand
// out empty batches forever.
struct block_batch {
  std::shared_ptr<file_job> file;
  std::size_t first_block = 0;
  std::size_t end_block = 0;
  bool opens_file = false;    // the first batch of its file: the file is named first
  bool more_batches = false;  // the file has batches after this one
};

// A data file that yields no blocks: it holds none, or did not open, or
// failed before its first block (its header or table).
struct file_without_blocks {
  std::optional<std::string> opened_path;  // named first when it opened
  outcome failure;                         // ok for a file without blocks
};

// The open of data file `file_index` ran out of descriptors while other
// files were still open: it is tried again at this turn.
struct descriptor_retry {
  std::size_t file_index = 0;
};

// After the last item of the set: the writer's end.
struct set_end {};

struct set_item {
  std::uint32_t sequence = 0;
  std::variant<block_batch, file_without_blocks, descriptor_retry, set_end> what;
};

}  // namespace honmon
