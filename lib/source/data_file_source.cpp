#include "source/data_file_source.hpp"

#include <algorithm>
#include <new>
#include <utility>


namespace honmon {

namespace {

using platform::failure_cause;

// A file no larger than this is read whole in the conversion's first read:
// read-ahead gains it nothing, and the hint would cost a call per file.
constexpr std::uint64_t least_advised_size = std::uint64_t{1} << 20;

class pooled_source final : public data_source {
 public:
  pooled_source(data_file_source& files, std::size_t k) : files_(files), k_(k) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    return files_.read_at(k_, offset, dst, size);
  }

 private:
  data_file_source& files_;
  std::size_t k_;
};

}  // namespace

data_file_source::data_file_source(const std::string& index_path, read_pattern pattern, std::size_t most_open)
    : index_path_(index_path),
      directory_(dir_of_path(index_path)),
      pattern_(pattern),
      most_open_(std::max<std::size_t>(most_open, 1)) {}

data_file_source::data_file_source(std::string directory_path, case_search_system& system, std::size_t most_open)
    : directory_(std::move(directory_path), system),
      pattern_(read_pattern::random),
      most_open_(std::max<std::size_t>(most_open, 1)) {}

void data_file_source::expect(const std::vector<std::string>& names) {
  directory_.expect(names);
  const std::lock_guard lock(mutex_);
  recent_.clear();
  places_.clear();
  places_.resize(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) places_[k].name = names[k];
}

bool data_file_source::ran_out(std::size_t k) const { return places_[k].ran_out; }
const std::string& data_file_source::path(std::size_t k) const { return places_[k].path; }

std::optional<platform::file_identity> data_file_source::identity(std::size_t k) const {
  return places_[k].identity;
}

std::optional<std::uint64_t> data_file_source::size(std::size_t k) const {
  const std::optional<platform::file_state>& state = places_[k].state;
  return state ? std::optional(state->size) : std::nullopt;
}

std::uint64_t data_file_source::opened_bytes() const {
  std::uint64_t total = 0;
  std::vector<platform::file_identity> counted;
  for (const place& each : places_) {
    if (!each.opened || !each.state) continue;
    if (each.identity) {
      if (std::find(counted.begin(), counted.end(), *each.identity) != counted.end()) continue;
      counted.push_back(*each.identity);
    }
    total += each.state->size;
  }
  return total;
}

std::unique_ptr<data_source> data_file_source::source(std::size_t k) {
  return std::make_unique<pooled_source>(*this, k);
}

// Runs `attempt` (an open, outside the lock) until it opens, fails for
// another reason, or runs out of descriptors with none to let go. While it
// runs, and after it opened until settle(), the open counts as one that
// may hold a descriptor: another open that ran out waits for it.
template <class attempt_fn>
auto data_file_source::open_with_descriptor(attempt_fn attempt) {
  for (;;) {
    std::uint64_t before = 0;
    {
      const std::lock_guard lock(mutex_);
      ++opening_;
      before = events_;
    }
    decltype(attempt()) result;
    try {
      result = attempt();
    } catch (...) {
      const std::lock_guard lock(mutex_);
      settle(false);
      throw;
    }
    if (result.handle) return result;
    std::unique_lock lock(mutex_);
    settle(false);
    if (result.cause != failure_cause::no_resources) return result;
    // A descriptor may have come free since the attempt began: try again.
    if (events_ != before) continue;
    if (!let_one_go(lock)) return result;
  }
}

// With the lock held: an open counted by open_with_descriptor has ended,
// and any descriptor it holds is in place (or closed): `changed` when it
// opened one.
void data_file_source::settle(bool changed) {
  --opening_;
  if (changed) ++events_;
  changed_.notify_all();
}

lookup data_file_source::find(std::size_t k) {
  return open_with_descriptor([&] { return directory_.open_any_case(places_[k].name); });
}

outcome data_file_source::open(std::size_t k) {
  try {
    place& wanted = places_[k];
    if (wanted.opened) return {};
    lookup found = find(k);
    wanted.ran_out = found.cause == failure_cause::no_resources;
    if (!found) {
      if (found.cause == failure_cause::no_memory) return {status::out_of_memory, {}};
      return {status::data_file_not_found, wanted.name, platform::error_text(found.error)};
    }
    const std::optional<platform::file_state> state = found.handle.state();
    wanted.identity = state ? std::optional(state->identity) : found.handle.identity();
    if (pattern_ == read_pattern::sequential && state && state->size > least_advised_size) {
      found.handle.advise_sequential();
    }
    wanted.found = std::move(found.name);
    wanted.path = std::move(found.path);
    wanted.state = state;
    handle file;
    try {
      file = std::make_shared<const platform::file>(std::move(found.handle));
    } catch (const std::bad_alloc&) {
    }
    found.handle = platform::file();  // closed before settling when it was not taken
    const std::lock_guard lock(mutex_);
    settle(true);
    if (!file) return {status::out_of_memory, {}};
    wanted.opened = true;
    wanted.recent = recent_.end();
    if (!wanted.identity) {
      // It could not be told from another file once closed: it stays open.
      wanted.open = std::move(file);
      wanted.pinned = true;
    } else {
      keep_open(k, std::move(file));
    }
    return {};
  } catch (const std::bad_alloc&) {
    return {status::out_of_memory, {}};
  }
}

// With the lock held.
void data_file_source::keep_open(std::size_t k, handle file) {
  place& kept = places_[k];
  kept.open = std::move(file);
  kept.recent = recent_.insert(recent_.end(), k);
  while (recent_.size() > most_open_) {
    // A file being read keeps its descriptor until that read ends.
    places_[recent_.front()].open.reset();
    recent_.pop_front();
  }
}

// With the lock held: closes the descriptor of the file read least recently
// that no read is using; else, while reads or other opens are under way,
// waits for one of them to end: true when a descriptor may have come free. False
// when nothing here holds a descriptor that could be given.
bool data_file_source::let_one_go(std::unique_lock<std::mutex>& lock) {
  for (auto it = recent_.begin(); it != recent_.end(); ++it) {
    handle& file = places_[*it].open;
    if (file.use_count() == 1) {
      file.reset();
      recent_.erase(it);
      ++events_;
      return true;
    }
  }
  const auto idle = [&] { return reads_ == 0 && opening_ == 0; };
  if (idle()) return false;
  const std::uint64_t seen = events_;
  changed_.wait(lock, [&] { return events_ != seen || idle(); });
  return events_ != seen;
}

data_file_source::handle data_file_source::opened(std::size_t k) {
  {
    const std::lock_guard lock(mutex_);
    if (k >= places_.size() || !places_[k].opened) return nullptr;
    place& wanted = places_[k];
    if (wanted.open) {
      if (!wanted.pinned) recent_.splice(recent_.end(), recent_, wanted.recent);
      ++reads_;
      return wanted.open;
    }
  }
  return reopen(k);
}

// Outside the lock: an open may be slow. By the name that opened, through
// the folder's handle, and only as the same file.
data_file_source::handle data_file_source::reopen(std::size_t k) {
  const place& wanted = places_[k];
  platform::opened again = open_with_descriptor([&] { return directory_.open_found(wanted.found); });
  if (!again.handle) return nullptr;
  handle file;
  if (again.handle.identity() == wanted.identity) {
    const std::optional<std::uint64_t> size = this->size(k);
    if (pattern_ == read_pattern::sequential && size && *size > least_advised_size) again.handle.advise_sequential();
    try {
      file = std::make_shared<const platform::file>(std::move(again.handle));
    } catch (const std::bad_alloc&) {
    }
  }
  again.handle = platform::file();  // another file now, or no memory: closed before settling
  const std::lock_guard lock(mutex_);
  settle(true);
  if (!file) return nullptr;
  place& kept = places_[k];
  ++reads_;
  if (kept.open) return kept.open;  // another read opened it meanwhile
  keep_open(k, file);
  return file;
}

void data_file_source::read_ended(handle& file) {
  const std::lock_guard lock(mutex_);
  file.reset();
  --reads_;
  ++events_;
  changed_.notify_all();
}

std::size_t data_file_source::read_at(std::size_t k, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
  try {
    handle file = opened(k);
    if (!file) return 0;
    std::size_t got = file->read_at(offset, dst, size);
    // Looked at after the read: a write that began before it has changed
    // the times by then. (A change within the file system's clock tick of
    // the opening, with the size and the modification time put back, is
    // not seen here; the decoding's checks of token counts and sizes still
    // hold.)
    const std::optional<platform::file_state>& as_opened = places_[k].state;
    if (as_opened && file->state() != as_opened) got = 0;
    read_ended(file);
    if (bytes_read_ != nullptr) bytes_read_->fetch_add(got, std::memory_order_relaxed);
    return got;
  } catch (const std::bad_alloc&) {
    return 0;  // read as a file that cannot be read: the read fails
  }
}

}  // namespace honmon
