#include "reader/data_file_pool.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

namespace honmon {

namespace {

class pooled_source final : public data_source {
 public:
  pooled_source(data_file_pool& pool, std::size_t k) : pool_(pool), k_(k) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    return pool_.read_at(k_, offset, dst, size);
  }

 private:
  data_file_pool& pool_;
  std::size_t k_;
};

}  // namespace

data_file_pool::data_file_pool(std::size_t most_open) : most_open_(std::max<std::size_t>(most_open, 1)) {}

void data_file_pool::add(std::size_t k, platform::file opened, std::string path) {
  const std::optional<platform::file_state> state = opened.state();
  const std::optional<platform::file_identity> identity =
      state ? std::optional<platform::file_identity>(state->identity) : opened.identity();
  auto file = std::make_shared<const platform::file>(std::move(opened));
  const std::lock_guard lock(mutex_);
  if (places_.size() <= k) places_.resize(k + 1);
  place& added = places_[k];
  added.path = std::move(path);
  added.state = state;
  added.recent = recent_.end();
  if (!identity) {
    added.open = std::move(file);
    added.pinned = true;
    return;
  }
  added.identity = *identity;
  keep_open(k, std::move(file));
}

// With the lock held.
void data_file_pool::keep_open(std::size_t k, handle file) {
  place& kept = places_[k];
  kept.open = std::move(file);
  kept.recent = recent_.insert(recent_.end(), k);
  while (recent_.size() > most_open_) {
    // A file being read stays open until its read ends: the reader holds it.
    places_[recent_.front()].open.reset();
    recent_.pop_front();
  }
}

bool data_file_pool::close_one() {
  const std::lock_guard lock(mutex_);
  if (recent_.empty()) return false;
  places_[recent_.front()].open.reset();
  recent_.pop_front();
  return true;
}

std::unique_ptr<data_source> data_file_pool::source(std::size_t k) {
  return std::make_unique<pooled_source>(*this, k);
}

data_file_pool::handle data_file_pool::opened(std::size_t k, std::optional<platform::file_state>& state) {
  {
    const std::lock_guard lock(mutex_);
    if (k >= places_.size()) return nullptr;
    place& wanted = places_[k];
    state = wanted.state;
    if (wanted.open) {
      if (!wanted.pinned) recent_.splice(recent_.end(), recent_, wanted.recent);
      return wanted.open;
    }
  }
  return reopen(k);
}

// Outside the lock: an open may be slow. Out of descriptors, the pool lets
// go of its other files one by one before it gives up.
data_file_pool::handle data_file_pool::reopen(std::size_t k) {
  std::string path;
  platform::file_identity identity;
  {
    const std::lock_guard lock(mutex_);
    path = places_[k].path;
    identity = places_[k].identity;
  }
  platform::opened again = platform::open_for_reading(path);
  while (!again.handle && again.cause == platform::failure_cause::no_resources && close_one()) {
    again = platform::open_for_reading(path);
  }
  if (!again.handle || again.handle.identity() != identity) return nullptr;
  auto file = std::make_shared<const platform::file>(std::move(again.handle));
  const std::lock_guard lock(mutex_);
  place& wanted = places_[k];
  if (wanted.open) return wanted.open;  // another read opened it meanwhile
  keep_open(k, file);
  return file;
}

std::size_t data_file_pool::read_at(std::size_t k, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
  try {
    std::optional<platform::file_state> as_opened;
    const handle file = opened(k, as_opened);
    if (!file) return 0;
    const std::size_t got = file->read_at(offset, dst, size);
    // Looked at after the read: a write that began before it has changed
    // the times by then. (A change within the file system's clock tick of
    // the opening, with the size and the modification time put back, is
    // not seen here; the decoding's checks of token counts and sizes still
    // hold.)
    if (as_opened && file->state() != as_opened) return 0;
    return got;
  } catch (const std::bad_alloc&) {
    return 0;  // read as a file that cannot be read: the read fails
  }
}

}  // namespace honmon
