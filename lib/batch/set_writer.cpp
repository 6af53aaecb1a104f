#include "batch/set_writer.hpp"

#include <new>
#include <type_traits>
#include <utility>

#include "batch/batch_ring.hpp"
#include "batch/sink_append.hpp"

namespace honmon {

namespace {
// Enough for the pieces of every slot the ring can hold.
constexpr std::size_t usual_held_pieces = 512;
}  // namespace

set_writer::set_writer(output_sink& output, set_observer* observer, set_dispenser& items, std::uint64_t bytes_before,
                       const decode_options& options)
    : output_(output),
      observer_(observer),
      stop_(options.stop),
      limit_(options.output_limit),
      written_(options.progress != nullptr ? &options.progress->written : nullptr),
      items_(items),
      offset_(bytes_before) {
  held_pieces_.reserve(usual_held_pieces);
}

bool set_writer::take(batch_slot& slot) {
  next_ = slot.item.sequence;
  try {
    if (!between_items() || !act_on(slot)) return false;
  } catch (const std::bad_alloc&) {
    return fail({status::out_of_memory, {}});
  }
  ++next_;
  return true;
}

// The one place for checks made between items, before the next one is acted
// on (a caller's request to stop, a limit on the output's size): bytes
// before it are all appended, or held to be.
bool set_writer::between_items() {
  if (!stop_requested()) return true;
  return flush() && fail({status::stopped, {}});
}

bool set_writer::stop_requested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

// Whether `more` bytes after those written and held stay within the limit.
bool set_writer::within_limit(std::size_t more) const {
  return limit_ == 0 || (offset_ + held_bytes_ <= limit_ && more <= limit_ - offset_ - held_bytes_);
}

bool set_writer::act_on(batch_slot& slot) {
  return std::visit(
      [&](auto& what) -> bool {
        using kind = std::decay_t<decltype(what)>;
        if constexpr (std::is_same_v<kind, block_batch>) {
          if (what.opens_file && !name_file(what.file->path)) return false;
          // The file is let go before any later item is acted on: when a
          // later file is named, every file before it has closed.
          what.file.reset();
          if (!add_pieces(slot)) return false;
          if (!slot.failure.ok()) return flush() && fail(std::move(slot.failure));
          return true;
        } else if constexpr (std::is_same_v<kind, file_without_blocks>) {
          if (what.opened_path && !name_file(*what.opened_path)) return false;
          if (!what.failure.ok()) return flush() && fail(std::move(what.failure));
          return true;
        } else if constexpr (std::is_same_v<kind, descriptor_retry>) {
          // Every file before this one has closed: open it again now.
          if (!flush()) return false;
          if (!reader_) reader_ = std::make_unique<block_reader>();
          slot.item = items_.reopen(what, slot.item.sequence, *reader_);
          return act_on(slot);
        } else {
          static_assert(std::is_same_v<kind, set_end>);
          flush();
          return false;
        }
      },
      slot.item.what);
}

bool set_writer::take_part(batch_slot& slot) {
  try {
    auto& batch = std::get<block_batch>(slot.item.what);
    if (!between_items()) return false;
    if (batch.opens_file) {
      if (!name_file(batch.file->path)) return false;
      batch.opens_file = false;
    }
    return add_pieces(slot) && flush();
  } catch (const std::bad_alloc&) {
    return fail({status::out_of_memory, {}});
  }
}

bool set_writer::release_before(std::uint32_t sequence) {
  if (!held_ || static_cast<std::int32_t>(sequence - first_held_) <= 0) return true;
  return flush();
}

// Only after every byte ahead of the file.
bool set_writer::name_file(const std::string& path) {
  if (!flush()) return false;
  if (observer_ != nullptr && !observer_->data_file_opened(path)) return fail({status::stopped, {}});
  // A stop asked for while the file was named comes before its bytes.
  return !stop_requested() || fail({status::stopped, {}});
}

bool set_writer::fail(outcome what) {
  failure_ = std::move(what);
  return false;
}

// Cuts the pieces at the output's 1 MiB boundaries; every write that
// reaches one goes out at once.
bool set_writer::add_pieces(const batch_slot& slot) {
  for (byte_span piece : slot.pieces) {
    // A block goes out whole or not at all.
    if (!within_limit(piece.size())) return flush() && fail({status::output_limit_reached, {}});
    while (!piece.empty()) {
      const std::uint64_t end = offset_ + held_bytes_;
      const std::uint64_t room = output_write_size - end % output_write_size;
      const std::size_t take = room < piece.size() ? static_cast<std::size_t>(room) : piece.size();
      if (!held_) {
        held_ = true;
        first_held_ = slot.item.sequence;
      }
      held_pieces_.push_back(piece.first(take));
      held_bytes_ += take;
      piece = piece.subspan(take);
      if (take == room && !flush()) return false;
    }
  }
  return true;
}

bool set_writer::flush() {
  if (!failure_.ok()) return false;
  held_ = false;
  if (held_pieces_.empty()) return true;
  const status appended = append_to_sink(output_, held_pieces_);
  if (appended == status::ok && written_ != nullptr) written_->fetch_add(held_bytes_, std::memory_order_relaxed);
  offset_ += held_bytes_;
  held_bytes_ = 0;
  held_pieces_.clear();
  return appended == status::ok || fail({appended, {}});
}

}  // namespace honmon
