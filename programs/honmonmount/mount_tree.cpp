/*
 * Builds the mount's table of files once, from the reader's live ranges, and answers from it by
 * inode or by name; lookup() only turns a name into an inode number and leaves making the node to
 * at().
 */
#include "mount_tree.hpp"

namespace honmon::mount {

mount_tree::mount_tree(const set_reader& reader) : whole_{std::string(whole_file_name), 0, reader.size()} {
  const std::vector<index_entry>& entries = reader.entries();
  for (const entry_range& range : reader.live_ranges()) {
    std::string name = entry_file_name(range.entry, entries[range.entry].name);
    // Must come before the move below empties the name; entries_.size() is still the index this
    // entry is about to get.
    by_name_.emplace(name, entries_.size());
    entries_.push_back({std::move(name), range.begin, range.end});
  }
}

mount_tree::node mount_tree::at(std::uint64_t inode) const {
  switch (inode) {
    case root_inode: return {kind::root, inode, nullptr};
    case whole_file_inode: return {kind::file, inode, &whole_};
    case entries_folder_inode: return {kind::entries_folder, inode, nullptr};
    default: break;
  }
  // The lower bound goes first, as the unsigned subtraction would wrap below it. With 3 entries,
  // first_entry_inode + 2 is the last one found.
  if (inode < first_entry_inode || inode - first_entry_inode >= entries_.size()) return {};
  // Points into entries_, and open() keeps that pointer in the file handle, so entries_ must not
  // change while mounted.
  return {kind::file, inode, &entries_[static_cast<std::size_t>(inode - first_entry_inode)]};
}

mount_tree::node mount_tree::lookup(std::uint64_t parent, std::string_view name) const {
  if (parent == root_inode) {
    if (name == whole_file_name) return at(whole_file_inode);
    if (name == entries_folder_name) return at(entries_folder_inode);
    return {};
  }
  if (parent != entries_folder_inode) return {};
  const auto found = by_name_.find(name);
  if (found == by_name_.end()) return {};
  return at(first_entry_inode + found->second);
}

std::uint64_t mount_tree::total_blocks(std::uint64_t block_size) const {
  // Rounds up per file: with 4096-byte blocks, 4097 bytes count as 2 and an empty file as 0.
  // block_size must not be 0.
  const auto blocks = [block_size](const mounted_file& file) { return (file.size() + block_size - 1) / block_size; };
  std::uint64_t total = blocks(whole_);
  for (const mounted_file& file : entries_) total += blocks(file);
  return total;
}

}  // namespace honmon::mount
