/*
 * Builds the mount's list of files from the reader's live ranges and resolves absolute paths
 * against it. The constructor fills entries_ and by_name_, which maps a name to its position
 * there. find strips a path prefix by prefix and returns pointers into the tree, so the tree must
 * outlive its nodes.
 */
#include "mount_tree.hpp"

namespace honmon::mount {

mount_tree::mount_tree(const set_reader& reader) : whole_{std::string(whole_file_name), 0, reader.size()} {
  const std::vector<index_entry>& entries = reader.entries();
  for (const entry_range& range : reader.live_ranges()) {
    std::string name = entry_file_name(range.entry, entries[range.entry].name);
    by_name_.emplace(name, entries_.size());
    entries_.push_back({std::move(name), range.begin, range.end});
  }
}

mount_tree::node mount_tree::find(std::string_view path) const {
  if (path == "/") return {kind::root, nullptr};
  if (!path.starts_with('/')) return {};
  path.remove_prefix(1);
  if (path == whole_file_name) return {kind::file, &whole_};
  if (!path.starts_with(entries_folder_name)) return {};
  path.remove_prefix(entries_folder_name.size());
  if (path.empty()) return {kind::entries_folder, nullptr};
  // Rejects a name that merely begins like the folder: "/entriesX" leaves "X" here.
  if (!path.starts_with('/')) return {};
  path.remove_prefix(1);
  const auto found = by_name_.find(path);
  if (found == by_name_.end()) return {};
  return {kind::file, &entries_[found->second]};
}

std::uint64_t mount_tree::total_bytes() const {
  std::uint64_t total = whole_.size();
  for (const mounted_file& file : entries_) total += file.size();
  return total;
}

}  // namespace honmon::mount
