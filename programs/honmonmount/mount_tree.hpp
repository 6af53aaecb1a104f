#pragma once
// The files the mount shows: HONMON, the whole converted file, and
// entries/, one file per live entry holding that entry's decoded bytes,
// named by honmon::entry_file_name. Every file is a range of the reader's
// output; the tree is made once, when the set has opened, and every node
// keeps its inode number for the mount's life.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <honmon/reader.hpp>

namespace honmon::mount {

inline constexpr std::string_view whole_file_name = "HONMON";
inline constexpr std::string_view entries_folder_name = "entries";

// The inode numbers: the root's is FUSE's (FUSE_ROOT_ID), then HONMON,
// entries/, and entry file k (in index order) first_entry_inode + k.
inline constexpr std::uint64_t root_inode = 1;
inline constexpr std::uint64_t whole_file_inode = 2;
inline constexpr std::uint64_t entries_folder_inode = 3;
inline constexpr std::uint64_t first_entry_inode = 4;

// A file of the mount: which bytes of the output it holds.
struct mounted_file {
  std::string name;  // within its folder
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end - begin; }
};

class mount_tree {
 public:
  explicit mount_tree(const set_reader& reader);

  enum class kind { none, root, entries_folder, file };
  struct node {
    kind what = kind::none;
    std::uint64_t inode = 0;
    const mounted_file* file = nullptr;
  };
  // The node of inode number `inode`; none for a number the tree has not.
  node at(std::uint64_t inode) const;
  // What `name` names in the folder of inode number `parent`: a name of
  // one component, as the kernel looks it up ("HONMON", "entries",
  // "012-NAME"); none for any other, or when `parent` is not a folder.
  node lookup(std::uint64_t parent, std::string_view name) const;

  const mounted_file& whole_file() const { return whole_; }
  const std::vector<mounted_file>& entry_files() const { return entries_; }
  // The blocks of `block_size` bytes that every file takes, each file's
  // last block whole, as a file system of such blocks counts them; and how
  // many nodes there are.
  std::uint64_t total_blocks(std::uint64_t block_size) const;
  std::uint64_t node_count() const { return 3 + entries_.size(); }

 private:
  mounted_file whole_;
  std::vector<mounted_file> entries_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
};

}  // namespace honmon::mount
