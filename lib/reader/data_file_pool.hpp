#pragma once
// The data files of an opened set, open up to a bound: a set of more live
// files than the process may hold descriptors for is still read, each file
// opened again when a read needs it, and only when it is still the file
// that opened (the same identity); the least recently used goes first.
// Opening the set needs no more than one data file's descriptor at a time.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <honmon/honmon.hpp>

#include "platform/platform.hpp"

namespace honmon {

class data_file_pool {
 public:
  // Keeps at most `most_open` files open (at least one).
  explicit data_file_pool(std::size_t most_open);

  // Adds file number `k`, just opened under `path`. One whose identity
  // cannot be read stays open: it could not be told from another file.
  void add(std::size_t k, platform::file opened, std::string path);

  // Closes the open file used least recently, for a descriptor another open
  // needs; false when none is open.
  bool close_one();

  // A source that reads file `k` through the pool; it must not outlive it.
  std::unique_ptr<data_source> source(std::size_t k);

  // Up to `size` bytes of file `k` at `offset`: fewer at its end, or when it
  // can no longer be opened, or is another file now, or has changed since
  // it opened (its identity, size, modification or change time differ
  // after the read), so that no read gives bytes of another set.
  std::size_t read_at(std::size_t k, std::uint64_t offset, std::uint8_t* dst, std::size_t size);

 private:
  using handle = std::shared_ptr<const platform::file>;
  struct place {
    std::string path;
    platform::file_identity identity;
    std::optional<platform::file_state> state;  // as it opened; none where it cannot be read
    handle open;                               // null while closed
    std::list<std::size_t>::iterator recent;  // its place in recent_, while open
    bool pinned = false;                      // open for the pool's life
  };
  handle opened(std::size_t k, std::optional<platform::file_state>& state);
  handle reopen(std::size_t k);
  void keep_open(std::size_t k, handle file);

  std::size_t most_open_;
  std::mutex mutex_;
  std::vector<place> places_;
  std::list<std::size_t> recent_;  // the open files, the least recently used first
};

}  // namespace honmon
