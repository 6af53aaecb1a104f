#pragma once
// The files the mount shows: HONMON, the whole converted file, and
// entries/, one file per live entry holding that entry's decoded bytes,
// named by honmon::entry_file_name. Every file is a range of the reader's
// output; the tree is made once, when the set has opened.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <honmon/reader.hpp>

namespace honmon::mount {

inline constexpr std::string_view whole_file_name = "HONMON";
inline constexpr std::string_view entries_folder_name = "entries";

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
    const mounted_file* file = nullptr;
  };
  // What `path` ("/", "/HONMON", "/entries", "/entries/012-NAME") names.
  node find(std::string_view path) const;

  const mounted_file& whole_file() const { return whole_; }
  const std::vector<mounted_file>& entry_files() const { return entries_; }
  // Every file's bytes together, and how many nodes there are.
  std::uint64_t total_bytes() const;
  std::uint64_t node_count() const { return 3 + entries_.size(); }

 private:
  mounted_file whole_;
  std::vector<mounted_file> entries_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
};

}  // namespace honmon::mount
