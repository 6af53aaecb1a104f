#include "file_system.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "messages.hpp"

namespace honmon::mount {

namespace {

mounted_set& mounted() { return *static_cast<mounted_set*>(fuse_get_context()->private_data); }

// st_blocks counts 512-byte units, whatever the block size.
constexpr std::uint64_t stat_block = 512;
constexpr std::uint64_t statfs_block = 4096;

void* init(fuse_conn_info* connection, fuse_config* config) {
  mounted_set& set = mounted();
  // The files never change while mounted: what the kernel has cached of
  // them stays good from one open to the next.
  config->kernel_cache = 1;
  config->entry_timeout = config->attr_timeout = 3600;
  config->negative_timeout = 3600;
  // The mounting user's, unless -o uid= or -o gid= said otherwise.
  if (config->set_uid == 0) {
    config->set_uid = 1;
    config->uid = fuse_get_context()->uid;
  }
  if (config->set_gid == 0) {
    config->set_gid = 1;
    config->gid = fuse_get_context()->gid;
  }
  // libfuse checks the connection's read size against -o max_read, which
  // it does not copy there itself.
  if (set.max_read != 0) connection->max_read = set.max_read;
  return &set;
}

void set_times(struct stat& attributes, const set_reader& reader) {
  // Every node carries the index file's time: the set is as old as its index.
  const modification_time modified = reader.index_modified();
  attributes.st_mtim.tv_sec = static_cast<time_t>(modified.seconds);
  attributes.st_mtim.tv_nsec = static_cast<long>(modified.nanoseconds);
  attributes.st_atim = attributes.st_ctim = attributes.st_mtim;
}

int getattr(const char* path, struct stat* attributes, fuse_file_info*) {
  std::memset(attributes, 0, sizeof *attributes);
  const mounted_set& set = mounted();
  const mount_tree::node found = set.tree->find(path);
  switch (found.what) {
    case mount_tree::kind::none: return -ENOENT;
    case mount_tree::kind::root:
      attributes->st_mode = S_IFDIR | 0555;
      attributes->st_nlink = 3;
      break;
    case mount_tree::kind::entries_folder:
      attributes->st_mode = S_IFDIR | 0555;
      attributes->st_nlink = 2;
      break;
    case mount_tree::kind::file:
      attributes->st_mode = S_IFREG | 0444;
      attributes->st_nlink = 1;
      attributes->st_size = static_cast<off_t>(found.file->size());
      // Every byte is data: tools that look for holes (tar --sparse, du,
      // cp) must see none.
      attributes->st_blocks = static_cast<blkcnt_t>((found.file->size() + stat_block - 1) / stat_block);
      break;
  }
  set_times(*attributes, *set.reader);
  return 0;
}

int readdir(const char* path, void* listing, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  const mount_tree& tree = *mounted().tree;
  const mount_tree::kind what = tree.find(path).what;
  if (what != mount_tree::kind::root && what != mount_tree::kind::entries_folder) return -ENOTDIR;
  try {
    fill(listing, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(listing, "..", nullptr, 0, fuse_fill_dir_flags{});
    if (what == mount_tree::kind::root) {
      fill(listing, std::string(whole_file_name).c_str(), nullptr, 0, fuse_fill_dir_flags{});
      fill(listing, std::string(entries_folder_name).c_str(), nullptr, 0, fuse_fill_dir_flags{});
      return 0;
    }
    for (const mounted_file& file : tree.entry_files()) {
      if (fill(listing, file.name.c_str(), nullptr, 0, fuse_fill_dir_flags{}) != 0) break;
    }
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  return 0;
}

int open(const char* path, fuse_file_info* file) {
  const mount_tree::node found = mounted().tree->find(path);
  if (found.what == mount_tree::kind::none) return -ENOENT;
  if (found.what != mount_tree::kind::file) return -EISDIR;
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  file->keep_cache = 1;
  file->fh = reinterpret_cast<std::uintptr_t>(found.file);
  return 0;
}

// Says on standard error why a read failed, in the converter's words, with
// the names shown as honmonconv shows them on a terminal.
void report_read_failure(mounted_set& set, const outcome& result) {
  try {
    failure what = failure_of(result, std::string(whole_file_name));
    what.subject = shown(what.subject, set.out->error_is_terminal());
    set.out->report(failure_message(what));
  } catch (const std::bad_alloc&) {
    set.out->report(out_of_memory_line);
  }
}

// A read that fails gives EIO, never wrong bytes.
int read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* opened) {
  if (offset < 0) return -EINVAL;
  mounted_set& set = mounted();
  const auto& file = *reinterpret_cast<const mounted_file*>(opened->fh);
  const auto at = static_cast<std::uint64_t>(offset);
  if (at >= file.size()) return 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, file.size() - at));
  std::size_t got = 0;
  const outcome result =
      set.reader->read_at(file.begin + at, {reinterpret_cast<std::uint8_t*>(buffer), wanted}, got);
  if (!result.ok()) {
    report_read_failure(set, result);
    return -EIO;
  }
  return static_cast<int>(got);
}

// Figures that df can show: as large as the files, none of it free.
int statfs(const char*, struct statvfs* figures) {
  std::memset(figures, 0, sizeof *figures);
  const mount_tree& tree = *mounted().tree;
  figures->f_bsize = figures->f_frsize = statfs_block;
  figures->f_blocks = static_cast<fsblkcnt_t>((tree.total_bytes() + statfs_block - 1) / statfs_block);
  figures->f_files = static_cast<fsfilcnt_t>(tree.node_count());
  figures->f_namemax = 255;
  return 0;
}

}  // namespace

fuse_operations file_system_operations() {
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.readdir = readdir;
  ops.open = open;
  ops.read = read;
  ops.statfs = statfs;
  return ops;
}

}  // namespace honmon::mount
