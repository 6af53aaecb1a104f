#pragma once
// The one writer of a set's decoding: it acts on the items in sequence, as
// set_item.hpp says, and appends their bytes in writes cut at 1 MiB
// boundaries of the output file, counted from its start. A write that does
// not reach the next boundary is held until more bytes come, until the
// observer is to be told something, or until the ring needs the slot back.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <honmon/honmon.hpp>

#include "batch/block_reader.hpp"
#include "batch/set_dispenser.hpp"

namespace honmon {

struct batch_slot;

inline constexpr std::uint64_t output_write_size = std::uint64_t{1} << 20;

class set_writer {
 public:
  // `bytes_before`: what the output holds already (the directory page).
  // `options` gives the stop flag and the limit on the output's size.
  set_writer(output_sink& output, set_observer* observer, set_dispenser& items, std::uint64_t bytes_before,
             const decode_options& options);

  // Acts on the slot's whole item, at its turn. False when the run ends
  // there: at the set's end (failure() ok) or on a failure. The slot is
  // done with once done_before() has passed its sequence.
  bool take(batch_slot& slot);
  // The part of an item in `slot`: written at once, since its decoder
  // reuses the buffer. False on a failure.
  bool take_part(batch_slot& slot);
  // Writes what is held, so that no slot before `sequence` is needed any
  // more. False on a failure.
  bool release_before(std::uint32_t sequence);
  // Every item before this one is written, and its slot free again.
  std::uint32_t done_before() const { return held_ ? first_held_ : next_; }

  const outcome& failure() const { return failure_; }

 private:
  bool act_on(batch_slot& slot);
  bool name_file(const std::string& path);
  bool fail(outcome what);
  bool add_pieces(const batch_slot& slot);
  bool flush();
  bool between_items();
  bool stop_requested() const;
  bool within_limit(std::size_t more) const;

  output_sink& output_;
  set_observer* observer_;
  const std::atomic<bool>* stop_;
  std::uint64_t limit_;  // 0 for none
  std::atomic<std::uint64_t>* written_;  // decode_progress::written, or null
  set_dispenser& items_;
  std::uint64_t offset_;  // of the next byte to write, in the output file
  std::uint64_t held_bytes_ = 0;
  std::vector<byte_span> held_pieces_;  // not yet written, after offset_
  bool held_ = false;                   // some of the pieces are the slots' from first_held_ on
  std::uint32_t first_held_ = 0;
  std::uint32_t next_ = 0;  // the sequence of the next item
  std::unique_ptr<block_reader> reader_;  // for a retry's open, taken when one comes
  outcome failure_;
};

}  // namespace honmon
