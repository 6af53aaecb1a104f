/*
 * Numbers the live entries of an index and opens their data files by that number. The constructor
 * collects the entries and announces their names to the directory; after that open(k) uses a file
 * stored by hold(k), or searches if there is none. The entries and the directory are referred to,
 * not copied, so both must outlive this object and the entry vector must not change meanwhile.
 */
#include "convert/live_data_files.hpp"

#include <memory>
#include <string>

#include "io/file_backed_source.hpp"

namespace honmon {

namespace {

// An opened data file as the decoder reads it; it closes with the source.
class opened_data_file final : public file_backed_source {
 public:
  explicit opened_data_file(platform::file file) : file_(std::move(file)) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    return file_.read_at(offset, dst, size);
  }
  // The pointer leads into this source and is valid only as long as the source is.
  const platform::file* backing_file() const noexcept override { return &file_; }

 private:
  platform::file file_;
};

}  // namespace

live_data_files::live_data_files(const std::vector<index_entry>& entries, data_directory& directory)
    : directory_(directory) {
  std::vector<std::string> names;
  for (const index_entry& entry : entries) {
    if (!entry.is_live()) continue;
    // Live numbers close the gaps: if entries 0 and 2 are live and 1 is not, live file 1 is entry
    // 2.
    live_.push_back(&entry);
    names.push_back(entry.name);
  }
  directory_.expect(names);
}

outcome live_data_files::failure_of(std::size_t k, const lookup& not_found) const {
  // Lack of memory says nothing about the file, so it is kept apart from data_file_not_found.
  if (not_found.cause == platform::failure_cause::no_memory) return {status::out_of_memory, {}};
  return {status::data_file_not_found, live_[k]->name, platform::error_text(not_found.error)};
}

void live_data_files::hold(std::size_t k, lookup found) {
  if (held_.size() < live_.size()) held_.resize(live_.size());
  // Counts only a file that enters an empty slot; replacing a held file with another leaves the
  // count alone.
  if (!held_[k] && found) ++held_count_;
  held_[k] = std::move(found);
}

void live_data_files::release_held() {
  held_.clear();
  held_count_ = 0;
}

data_file_opener::opened live_data_files::open(std::size_t k) {
  const index_entry& entry = *live_[k];
  lookup data_file;
  // The size test comes first because held_ is empty until the first hold, and again after
  // release_held.
  if (k < held_.size() && held_[k]) {
    data_file = std::move(held_[k]);
    --held_count_;
  } else {
    data_file = directory_.open_any_case(entry.name);
  }
  opened file;
  if (!data_file) {
    file.failure = failure_of(k, data_file);
    // Set beside the failure, so the caller can tell a shortage of system resources from a file
    // that is really absent.
    file.out_of_resources = data_file.cause == platform::failure_cause::no_resources;
    return file;
  }
  file.path = std::move(data_file.path);
  file.source = std::make_unique<opened_data_file>(std::move(data_file.handle));
  return file;
}

}  // namespace honmon
