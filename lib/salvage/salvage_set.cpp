// A damaged set salvaged: every byte that can be known, in its place, and a
// map of the rest.

#include <honmon/salvage.hpp>

#include <condition_variable>
#include <mutex>
#include <new>

#include "batch/sink_append.hpp"
#include "batch/worker_count.hpp"
#include "convert/index_reader.hpp"
#include "convert/live_data_files.hpp"
#include "convert/prepare_output.hpp"
#include "format/directory_page.hpp"
#include "io/file_sink_access.hpp"
#include "reader/reader_workers.hpp"
#include "salvage/block_input.hpp"
#include "salvage/loss_recorder.hpp"
#include "salvage/rescue_maps.hpp"
#include "salvage/surveyed_file.hpp"
#include "source/data_file_source.hpp"

namespace honmon {

namespace {

// What the output holds next: `length` zeros, or one block's bytes.
struct output_step {
  std::size_t live = 0;  // which live entry
  std::uint64_t length = 0;
  std::optional<std::size_t> block;  // none: bytes that are lost as a whole
  // Read only for a step without a block.
  loss_cause cause = loss_cause::damaged;
};

// Blocks decoded together on one thread, then written in one append.
struct decoded_block {
  // A whole block: decoded after the window's fill bytes, left unset.
  std::unique_ptr<std::uint8_t[]> raw;
  // How much `raw` can hold, which may be more than the present block needs.
  std::size_t raw_capacity = 0;
  std::vector<std::uint8_t> tracked;  // a damaged block's bytes, and which are known
  std::vector<std::uint8_t> known;    // empty when every byte is
  // Points into `raw` or `tracked`, so it holds only until that memory is used for another block.
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  loss_cause cause = loss_cause::unreadable;
};

// Steps first_step up to but not including end_step, all of one live entry. The decoding thread
// fills `blocks` and then sets `done` under the mutex; the writer touches the results only after
// it has seen `done`.
struct batch {
  std::size_t first_step = 0;
  std::size_t end_step = 0;
  std::vector<decoded_block> blocks;  // one per step
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  bool out_of_memory = false;
};

// A batch is closed once its steps reach this, so its last step can carry it past the mark.
constexpr std::uint64_t batch_bytes = std::uint64_t{1} << 20;
constexpr std::size_t zero_piece_size = std::size_t{1} << 16;

// Turns a placement into output. plan_steps lays out each entry as blocks and gaps, make_batches
// groups the steps, workers decode the batches in any order, and the calling thread writes them in
// output order. What the constructor takes is held by reference or pointer and must outlive the
// run.
class salvage_run {
 public:
  salvage_run(const std::vector<const index_entry*>& live, const std::vector<std::size_t>& numbers,
              std::vector<surveyed_file>& files,
              const set_placement& placement, output_sink& sink, salvage_map& map, const salvage_options& options,
              salvage_observer* observer, reader_workers& workers)
      : live_(live), numbers_(numbers), files_(files), placement_(placement), sink_(sink), map_(map), recorder_(map),
        options_(options), observer_(observer), workers_(workers) {}

  // `at` is where the first live entry begins in the output, just after the directory page. Lost
  // ranges are recorded at positions counted from it.
  outcome write(std::uint64_t at) {
    at_ = at;
    plan_steps();
    std::vector<std::unique_ptr<batch>> batches = make_batches();
    // Bounds the decoded blocks held in memory. With 3 workers, batches i to i + 5 may be posted
    // while batch i is awaited.
    const std::size_t ahead = 2 * std::size_t{workers_.count()};
    std::size_t posted = 0;
    for (std::size_t i = 0; i < batches.size(); ++i) {
      for (; posted < batches.size() && posted < i + ahead; ++posted) {
        batch* job = batches[posted].get();
        // Takes over the buffers of a batch already written, which decode_one uses again where
        // they are large enough.
        if (!spare_.empty()) {
          job->blocks = std::move(spare_.back());
          spare_.pop_back();
        }
        // When the pool does not take the task it runs here, so `done` is set before the wait
        // below and the loop cannot hang.
        if (!workers_.post([this, job] { decode(*job); })) decode(*job);
      }
      batch& next = *batches[i];
      {
        std::unique_lock<std::mutex> hold(next.mutex);
        // The condition is tested before sleeping, so a batch that finished earlier is not waited
        // for.
        next.done_signal.wait(hold, [&] { return next.done; });
      }
      // A plain return would destroy batches that posted tasks still point to, so each failure
      // goes through drain.
      if (next.out_of_memory) return drain(batches, posted, {status::out_of_memory, {}});
      if (outcome written = write_batch(next); !written.ok()) return drain(batches, posted, written);
      // Only now may the memory go to another batch: until write_batch returned, the pieces
      // pointed into it.
      spare_.push_back(std::move(next.blocks));
    }
    return {};
  }

 private:
  // The steps of every live entry, in output order.
  void plan_steps() {
    // The placement's entries, the files and the live entries share the index k.
    for (std::size_t k = 0; k < placement_.entries.size(); ++k) {
      const placed_entry& entry = placement_.entries[k];
      const surveyed_file& file = files_[k];
      const std::uint64_t size = entry.end - entry.begin;
      if (file.lost) {
        steps_.push_back({k, size, std::nullopt, *file.lost});
        continue;
      }
      std::uint64_t cursor = 0;
      for (std::size_t b = 0; b < entry.blocks.size(); ++b) {
        const placed_block& block = entry.blocks[b];
        // Leaves out a block without a place, one that begins inside bytes already planned, and
        // one at or past the entry's end. The steps therefore never overlap, and their lengths add
        // up to the entry's size.
        if (!block.begin || *block.begin < cursor || *block.begin >= size) continue;
        // Fills the gap before a block. In an entry of 10000 bytes with known blocks at 0 (4096
        // bytes) and 8192 (1808 bytes), the steps are 4096 of block, 4096 lost and 1808 of block.
        if (*block.begin > cursor) steps_.push_back({k, *block.begin - cursor, std::nullopt, loss_cause::damaged});
        // A block whose size is not known gives what its first tokens make,
        // up to the next block that has a place.
        const std::uint64_t room = block.size.size ? std::min(*block.size.size, size - *block.begin)
                                                   : room_after(entry, b, size) - *block.begin;
        steps_.push_back({k, room, b, loss_cause::damaged});
        cursor = *block.begin + room;
      }
      // The tail that no block reaches. An entry with no usable block becomes one lost step.
      if (size > cursor) steps_.push_back({k, size - cursor, std::nullopt, loss_cause::damaged});
    }
  }

  // Gives a position in the entry, not a length. Later blocks that begin before this one are
  // passed over, so the caller's subtraction cannot wrap. A later block at the same place leaves
  // this one a length of 0, and that later block then takes the bytes.
  static std::uint64_t room_after(const placed_entry& entry, std::size_t b, std::uint64_t size) {
    for (std::size_t next = b + 1; next < entry.blocks.size(); ++next) {
      if (entry.blocks[next].begin && *entry.blocks[next].begin >= *entry.blocks[b].begin) {
        return std::min(*entry.blocks[next].begin, size);
      }
    }
    return size;
  }

  // A batch also ends where the entry changes, because decode uses one reader, on one file, for
  // the whole batch. Steps of 700, 400 and 65 KiB in one entry make two batches: the first two
  // reach 1100 KiB, past the mark, so the third starts anew. Batches are held by pointer because
  // tasks keep their addresses and a mutex cannot move.
  std::vector<std::unique_ptr<batch>> make_batches() {
    std::vector<std::unique_ptr<batch>> batches;
    std::uint64_t bytes = 0;
    for (std::size_t s = 0; s < steps_.size(); ++s) {
      if (batches.empty() || bytes >= batch_bytes || steps_[s].live != steps_[batches.back()->first_step].live) {
        batches.push_back(std::make_unique<batch>());
        batches.back()->first_step = s;
        bytes = 0;
      }
      batches.back()->end_step = s + 1;
      bytes += steps_[s].length;
    }
    return batches;
  }

  // On a worker: the batch's blocks, read and decoded.
  void decode(batch& job) noexcept {
    try {
      // Blocks taken from a written batch keep their buffers and old contents. decode_one
      // overwrites those that have a block, and the others are not read.
      job.blocks.resize(job.end_step - job.first_step);
      std::optional<window_reader> reader;
      thread_local block_input input;  // its memory kept from one batch to the next
      for (std::size_t s = job.first_step; s < job.end_step; ++s) {
        const output_step& step = steps_[s];
        if (!step.block) continue;
        surveyed_file& file = files_[step.live];
        // Made at the first step with a block, because a missing data file has no reader to build
        // it on. Such an entry has only a lost step.
        if (!reader) {
          reader.emplace(*file.reader);
          reader->read_until(batch_end(job, file));
        }
        // Set only where the block's own count could not be read and infer_token_counts worked it
        // out from the layout.
        const std::optional<std::uint32_t> told_count = file.counts[*step.block];
        read_block(*reader, file.block_offsets[*step.block], input, told_count);
        block_size_evidence evidence = placement_.entries[step.live].blocks[*step.block].size;
        evidence.token_count = told_count;
        decode_one(input, evidence, job.blocks[s - job.first_step]);
      }
    } catch (const std::bad_alloc&) {
      // Written before `done` is set under the mutex and read only after the writer has seen
      // `done`.
      job.out_of_memory = true;
    }
    // Reached after a failure too; otherwise the writer would wait for ever.
    const std::lock_guard<std::mutex> hold(job.mutex);
    job.done = true;
    // Signalled with the mutex still held: once the writer can go on, it may destroy the batch and
    // this signal with it.
    job.done_signal.notify_all();
  }

  // Where the last byte the batch's blocks need lies in their file, when
  // their token counts read.
  std::uint64_t batch_end(const batch& job, const surveyed_file& file) const {
    // Takes the largest end, not the last one, since blocks in table order need not lie in file
    // order. A single end of 0, a count that is not known, leaves the whole batch without a limit.
    std::uint64_t end = 0;
    for (std::size_t s = job.first_step; s < job.end_step; ++s) {
      if (!steps_[s].block) continue;
      const std::uint64_t block_end = file.ends[*steps_[s].block];
      if (block_end == 0) return UINT64_MAX;
      end = std::max(end, block_end);
    }
    return end;
  }

  static void decode_one(const block_input& input, const block_size_evidence& evidence, decoded_block& out) {
    // These may hold an earlier batch's block. An empty `known` means that every byte is known,
    // which a whole block relies on.
    out.tracked.clear();
    out.known.clear();
    if (input.whole) {
      // The memory of an earlier batch's block, when it is large enough.
      const std::size_t needed = block_buffer_size(input.token_count);
      if (out.raw_capacity < needed) {
        out.raw.reset(new std::uint8_t[needed]);
        out.raw_capacity = needed;
      }
      out.size = decode_block({input.bytes + block_header_size, input.token_count, input.bytes[2]},
                              out.raw.get());
      // The block's own bytes start after the window that the decoder copies from.
      out.bytes = out.raw.get() + window_size;
      return;
    }
    tracked_block tracked = decode_tracking(input.view(), evidence);
    out.tracked = std::move(tracked.bytes);
    out.known = std::move(tracked.known);
    // Taken after the move, so it points at the buffer this block now owns.
    out.bytes = out.tracked.data();
    out.size = out.tracked.size();
    out.cause = input.cause();
  }

  // The batch's steps, in order, into the sink and the map.
  outcome write_batch(batch& job) {
    // Spans only. They point into the batch's blocks and the shared zeros, which must stay
    // unchanged until they are sent.
    std::vector<byte_span> pieces;
    for (std::size_t s = job.first_step; s < job.end_step; ++s) {
      const output_step& step = steps_[s];
      decoded_block& block = job.blocks[s - job.first_step];
      const std::uint64_t length = step.length;
      // Known or not, the bytes of an entry whose place is not certain are
      // in the map.
      if (placement_.entries[step.live].unplaced) lose(step.live, at_, at_ + length, loss_cause::unplaced);
      if (!step.block) {
        lose(step.live, at_, at_ + length, step.cause);
        add_zeros(pieces, length);
      } else {
        // The planned length wins over what the block gave. With 4096 planned and 4000 decoded,
        // 4000 bytes are written, followed by 96 zeros marked as lost; a block that gave more is
        // cut.
        const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(length, block.size));
        pieces.emplace_back(block.bytes, have);
        record_unknown(step, block, have);
        if (length > have) {
          // A whole block does not set `cause`, so with `known` empty the missing tail is put down
          // as damaged.
          lose(step.live, at_ + have, at_ + length, block.known.empty() ? loss_cause::damaged : block.cause);
          add_zeros(pieces, length - have);
        }
      }
      // Moved only after the step's losses are recorded, because they are counted from the step's
      // beginning.
      at_ += length;
      // Keeps the list short. The test comes after a whole step, so one long gap can go over it:
      // 64 MiB of zeros is 1024 pieces.
      if (pieces.size() > 1000) {
        if (const status sent = append_to_sink(sink_, pieces); sent != status::ok) return {sent, {}};
        pieces.clear();
      }
    }
    if (const status sent = append_to_sink(sink_, pieces); sent != status::ok) return {sent, {}};
    // Stopping is looked at once a batch, after its bytes were sent, so `at_` matches what the
    // sink was given.
    if (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed)) return {status::stopped, {}};
    if (observer_ != nullptr && !observer_->progressed(at_, map_.size)) return {status::stopped, {}};
    return {};
  }

  // Records each run of unknown bytes as one range. With `known` 1 1 0 0 1 and the step at 100,
  // the range is 102 to 104. Only the `have` bytes written are looked at; the caller records what
  // is missing after them.
  void record_unknown(const output_step& step, const decoded_block& block, std::size_t have) {
    if (block.known.empty()) return;
    std::size_t i = 0;
    while (i < have) {
      if (block.known[i] != 0) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < have && block.known[j] == 0) ++j;
      lose(step.live, at_ + i, at_ + j, block.cause);
      i = j;
    }
  }

  // For an entry without a certain place the range and cause passed in are replaced, so each call
  // for it reports the entire entry as unplaced.
  void lose(std::size_t k, std::uint64_t begin, std::uint64_t end, loss_cause cause) {
    const placed_entry& entry = placement_.entries[k];
    if (entry.unplaced) {
      begin = entry.begin;
      end = entry.end;
      cause = loss_cause::unplaced;
    }
    recorder_.lose(begin, end, cause, numbers_[k], live_[k]->name, files_[k].path);
  }

  // Repeats one static block of zeros, so a long gap needs no memory of its own size: 150000 bytes
  // become pieces of 65536, 65536 and 18928. Being static, the zeros outlive this call.
  static void add_zeros(std::vector<byte_span>& pieces, std::uint64_t length) {
    static const std::uint8_t zeros[zero_piece_size] = {};
    for (; length > 0;) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, zero_piece_size));
      pieces.emplace_back(zeros, piece);
      length -= piece;
    }
  }

  // Waits for the posted batches only, as the others would never become done. Those already
  // written are done and pass at once. The failure is returned unchanged.
  outcome drain(std::vector<std::unique_ptr<batch>>& batches, std::size_t posted, outcome failure) {
    for (std::size_t i = 0; i < posted; ++i) {
      batch& job = *batches[i];
      std::unique_lock<std::mutex> hold(job.mutex);
      job.done_signal.wait(hold, [&] { return job.done; });
    }
    return failure;
  }

  const std::vector<const index_entry*>& live_;
  const std::vector<std::size_t>& numbers_;  // each live entry's number in the index
  std::vector<surveyed_file>& files_;
  const set_placement& placement_;
  output_sink& sink_;
  salvage_map& map_;
  loss_recorder recorder_;
  const salvage_options& options_;
  salvage_observer* observer_;
  // Complete before the first batch is posted and only read after that, so workers use it without
  // a lock.
  std::vector<output_step> steps_;
  std::vector<std::vector<decoded_block>> spare_;  // the memory of batches written, for later ones
  std::uint64_t at_ = 0;
  reader_workers& workers_;
};

// Every block of every data file that opened, a few thousand blocks a task.
void survey_all_blocks(std::vector<surveyed_file>& files, reader_workers& workers) {
  // 5000 blocks make three tasks: 0 to 2048, 2048 to 4096 and 4096 to 5000. Each writes only its
  // own elements of vectors that open_data_file has already sized.
  constexpr std::size_t blocks_per_task = 2048;
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t pending = 0;
  for (surveyed_file& file : files) {
    if (file.lost) continue;
    for (std::size_t from = 0; from < file.block_offsets.size(); from += blocks_per_task) {
      const std::size_t to = std::min(from + blocks_per_task, file.block_offsets.size());
      {
        const std::lock_guard<std::mutex> hold(mutex);
        // Counted before posting, since a task may finish before post returns.
        ++pending;
      }
      // Refers to this function's locals, so the function must not return before `pending` is 0.
      // `from` and `to` are copied because the loop changes them.
      const auto task = [&, from, to] {
        survey_blocks(file, from, to);
        const std::lock_guard<std::mutex> hold(mutex);
        if (--pending == 0) all_done.notify_all();
      };
      if (!workers.post(task)) task();
    }
  }
  std::unique_lock<std::mutex> hold(mutex);
  all_done.wait(hold, [&] { return pending == 0; });
  hold.unlock();
  // Must wait for the whole survey: the inference compares the ends of all the file's blocks.
  for (surveyed_file& file : files) {
    if (!file.lost) infer_token_counts(file);
  }
}

// Called after the survey, so the sizes include those found with inferred token counts.
std::vector<entry_evidence> evidence_of(const std::vector<const index_entry*>& live,
                                        const std::vector<surveyed_file>& files) {
  std::vector<entry_evidence> evidence;
  for (std::size_t k = 0; k < live.size(); ++k) {
    entry_evidence entry;
    entry.start = live[k]->start;
    entry.end = live[k]->end;
    entry.file_lost = files[k].lost.has_value();
    entry.blocks = files[k].sizes;
    evidence.push_back(std::move(entry));
  }
  return evidence;
}

outcome salvage(const std::string& index_path, output_sink& sink, salvage_map& map, const salvage_options& options,
                salvage_observer* observer) {
  // Cleared first, so a run that fails early leaves no ranges from an earlier one.
  map = {};
  data_file_source data(index_path, read_pattern::sequential);
  data_directory& directory = data.directory();
  index_contents index;
  if (outcome read = read_index(index_path, directory, index); !read.ok()) return read;
  live_data_files data_files(index.entries, data);
  if (outcome prepared = prepare_output(sink, index, data_files, directory, output_folder_use::removing_on_failure);
      !prepared.ok()) {
    return prepared;
  }
  std::optional<platform::file_identity> map_identity;
  if (options.map_file != nullptr) {
    const std::string& map_path = options.map_file->path();
    auto* const output = dynamic_cast<file_sink*>(&sink);
    const platform::file* output_file = output != nullptr ? &file_sink_access::file(*output) : nullptr;
    if (outcome prepared = prepare_output(*options.map_file, index, data_files, directory,
                                          output_folder_use::removing_on_failure, output_file);
        !prepared.ok()) {
      // The output was prepared before the map file, so it has to be undone here when the map file
      // is refused.
      remove_created_output(sink);
      return {prepared.code, map_path};
    }
    map_identity = file_sink_access::file(*options.map_file).identity();
  }
  // Nothing is written before the output is emptied: a run that fails
  // before then leaves no file it made.
  const auto refused = [&](outcome failure) {
    remove_created_output(sink);
    if (options.map_file != nullptr) remove_created_output(*options.map_file);
    return failure;
  };
  if (!index.table_allocated) return refused({status::out_of_memory, {}});
  if (index.ends_inside_records) return refused({status::index_cut_short, index_path});

  std::vector<const index_entry*> live;
  std::vector<std::size_t> numbers;
  for (std::size_t n = 0; n < index.entries.size(); ++n) {
    // `numbers` keeps the position in the whole index. Of three entries with the second not live,
    // the live ones are k = 0 and 1 with numbers 0 and 2.
    if (!index.entries[n].is_live()) continue;
    live.push_back(&index.entries[n]);
    numbers.push_back(n);
  }
  const std::string map_path = options.map_file != nullptr ? options.map_file->path() : std::string();
  const rescue_maps maps(options.rescue_maps, directory, map_identity);
  if (maps.overwrites_a_given_map()) return refused({status::would_overwrite_input, map_path});
  std::vector<surveyed_file> files;
  for (std::size_t k = 0; k < live.size(); ++k) {
    data_file_opener::opened opened = data_files.open(k);
    // Only a lack of memory ends the run here. A data file that gives no source goes on and is
    // recorded as missing.
    if (opened.failure.code == status::out_of_memory) return refused(opened.failure);
    std::optional<std::vector<byte_range>> unread;
    if (opened.source) {
      unread = maps.unread_of(data.identity(k), opened.path);
      // No value means that the mapfile found beside the data file is the file the new map would
      // go to.
      if (!unread) return refused({status::would_overwrite_input, map_path});
    }
    files.push_back(open_data_file(std::move(opened.source), std::move(opened.path), opened.size, options.retries,
                                   unread.value_or(std::vector<byte_range>{})));
  }
  reader_workers workers(decoding_workers(options.workers));
  survey_all_blocks(files, workers);
  const std::uint64_t page_bytes = directory_page_size(live.size());
  const set_placement placement = place_entries(page_bytes, evidence_of(live, files));
  // Set before writing because the observer is told this total with each batch. Without live
  // entries the output is the directory page alone.
  map.size = placement.entries.empty() ? page_bytes : placement.entries.back().end;

  // From here on failures return directly and no longer go through `refused`, so this function
  // does not remove the output.
  if (const status begun = sink.begin(); begun != status::ok) return {begun, {}};
  const auto page = build_directory_page(index.entries, static_cast<unsigned>(live.size()));
  const byte_span piece(page);
  // The page goes out ahead of the entries; run.write then counts from page_bytes.
  if (const status sent = append_to_sink(sink, std::span(&piece, 1)); sent != status::ok) return {sent, {}};
  salvage_run run(live, numbers, files, placement, sink, map, options, observer, workers);
  if (outcome written = run.write(page_bytes); !written.ok()) return written;
  return {sink.finish(), {}};
}

}  // namespace

// An observer that does not override this lets the run go on; returning false ends it with
// status::stopped.
bool salvage_observer::progressed(std::uint64_t, std::uint64_t) noexcept { return true; }

outcome salvage_set(const std::string& index_path, output_sink& sink, salvage_map& map,
                    const salvage_options& options, salvage_observer* observer) noexcept {
  try {
    return salvage(index_path, sink, map, options, observer);
  } catch (const std::bad_alloc&) {
    return {status::out_of_memory, {}};
  }
}

}  // namespace honmon
