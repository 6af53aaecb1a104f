#include "file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace honmon::mount {

namespace {

mounted_set& mounted(fuse_req_t request) { return *static_cast<mounted_set*>(fuse_req_userdata(request)); }

// The files never change while mounted: the kernel may keep their names
// and attributes, as it keeps their pages, as long as it likes.
constexpr double forever = 3600;
// st_blocks counts 512-byte units, whatever the block size.
constexpr std::uint64_t stat_block = 512;
constexpr std::uint64_t statfs_block = 4096;
// One write to /dev/fuse takes up to IOV_MAX vectors, the reply's header
// one of them.
constexpr std::size_t most_reply_pieces = IOV_MAX - 1;

void init(void* data, fuse_conn_info* connection) {
  const mounted_set& set = *static_cast<const mounted_set*>(data);
  // libfuse checks the connection's read size against -o max_read, which
  // it does not copy there itself. Otherwise reads are as large as the
  // kernel makes them (max_pages, up to 1 MiB, which libfuse asks for) and
  // read-ahead as large as it offers.
  if (set.max_read != 0) connection->max_read = set.max_read;
  // Replies are written from the reader's memory, never spliced.
  connection->want &= ~static_cast<unsigned>(FUSE_CAP_SPLICE_READ | FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
}

struct stat attributes_of(const mounted_set& set, const mount_tree::node& node) {
  struct stat attributes {};
  attributes.st_ino = static_cast<ino_t>(node.inode);
  if (node.what == mount_tree::kind::file) {
    attributes.st_mode = S_IFREG | 0444;
    attributes.st_nlink = 1;
    attributes.st_size = static_cast<off_t>(node.file->size());
    // Every byte is data: tools that look for holes (tar --sparse, du,
    // cp) must see none.
    attributes.st_blocks = static_cast<blkcnt_t>((node.file->size() + stat_block - 1) / stat_block);
  } else {
    attributes.st_mode = S_IFDIR | 0555;
    attributes.st_nlink = node.what == mount_tree::kind::root ? 3 : 2;
  }
  // As libfuse's high-level layer applies -o umask: the bits it leaves.
  if (set.files.umask) attributes.st_mode = (attributes.st_mode & S_IFMT) | (0777 & ~*set.files.umask);
  attributes.st_uid = set.owner_uid;
  attributes.st_gid = set.owner_gid;
  // Every node carries the index file's time: the set is as old as its index.
  const modification_time modified = set.reader->index_modified();
  attributes.st_mtim.tv_sec = static_cast<time_t>(modified.seconds);
  attributes.st_mtim.tv_nsec = static_cast<long>(modified.nanoseconds);
  attributes.st_atim = attributes.st_ctim = attributes.st_mtim;
  return attributes;
}

void lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  const mounted_set& set = mounted(request);
  const mount_tree::node found = set.tree->lookup(parent, name);
  fuse_entry_param entry{};
  // A name that is not there stays away as long (inode 0: a negative entry).
  entry.entry_timeout = forever;
  if (found.what != mount_tree::kind::none) {
    entry.ino = found.inode;
    entry.attr = attributes_of(set, found);
    entry.attr_timeout = forever;
  }
  fuse_reply_entry(request, &entry);
}

void getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
  const mounted_set& set = mounted(request);
  const mount_tree::node found = set.tree->at(inode);
  if (found.what == mount_tree::kind::none) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const struct stat attributes = attributes_of(set, found);
  fuse_reply_attr(request, &attributes, forever);
}

// A folder's names in order, "." and ".." first: the one at `index`, or
// none past the last.
struct listed {
  std::string_view name;
  std::uint64_t inode = 0;
};
bool listing_at(const mount_tree& tree, mount_tree::kind folder, std::uint64_t inode, std::size_t index,
                listed& name) {
  if (index < 2) {
    name = {index == 0 ? "." : "..", index == 0 ? inode : root_inode};
    return true;
  }
  index -= 2;
  if (folder == mount_tree::kind::root) {
    if (index == 0) name = {whole_file_name, whole_file_inode};
    if (index == 1) name = {entries_folder_name, entries_folder_inode};
    return index < 2;
  }
  if (index >= tree.entry_files().size()) return false;
  name = {tree.entry_files()[index].name, first_entry_inode + index};
  return true;
}

void readdir(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset, fuse_file_info*) {
  const mounted_set& set = mounted(request);
  const mount_tree::node folder = set.tree->at(inode);
  if (folder.what != mount_tree::kind::root && folder.what != mount_tree::kind::entries_folder) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  try {
    std::vector<char> buffer(size);
    std::size_t used = 0;
    listed name;
    // Each name's offset is the index of the one after it.
    for (auto index = static_cast<std::size_t>(std::max<off_t>(offset, 0));
         listing_at(*set.tree, folder.what, inode, index, name); ++index) {
      struct stat attributes {};
      attributes.st_ino = static_cast<ino_t>(name.inode);
      attributes.st_mode = name.inode == whole_file_inode || name.inode >= first_entry_inode ? S_IFREG : S_IFDIR;
      const std::string terminated(name.name);
      const std::size_t needed = fuse_add_direntry(request, buffer.data() + used, size - used, terminated.c_str(),
                                                   &attributes, static_cast<off_t>(index + 1));
      if (needed > size - used) break;
      used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
  } catch (const std::bad_alloc&) {
    fuse_reply_err(request, ENOMEM);
  }
}

void open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
  const mounted_set& set = mounted(request);
  const mount_tree::node found = set.tree->at(inode);
  if (found.what == mount_tree::kind::none) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  if (found.what != mount_tree::kind::file) {
    fuse_reply_err(request, EISDIR);
    return;
  }
  if ((file->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(request, EACCES);
    return;
  }
  // What the kernel has cached of a file stays good from one open to the
  // next.
  file->keep_cache = 1;
  file->direct_io = set.files.direct_io ? 1 : 0;
  file->fh = reinterpret_cast<std::uintptr_t>(found.file);
  fuse_reply_open(request, file);
}

// A read that fails gives EIO, never wrong bytes. The reply points into the
// reader's blocks, each held by its piece until the reply is written.
void read(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset, fuse_file_info* opened) {
  if (offset < 0) {
    fuse_reply_err(request, EINVAL);
    return;
  }
  mounted_set& set = mounted(request);
  const auto& file = *reinterpret_cast<const mounted_file*>(opened->fh);
  // Each serving thread keeps its lists, so that a read allocates nothing.
  thread_local piece_list pieces;
  thread_local std::vector<iovec> vectors;
  thread_local std::vector<std::uint8_t> spill;
  pieces.clear();
  const outcome result = read_file_pieces(*set.reader, file, static_cast<std::uint64_t>(offset), size, pieces);
  if (!result.ok()) {
    pieces.clear();
    set.report->read_failed(result);
    fuse_reply_err(request, EIO);
    return;
  }
  try {
    const std::span<const iovec> reply = reply_vectors(pieces, most_reply_pieces, vectors, spill);
    if (reply.size() <= 1) {
      // One piece or none: libfuse writes it without a list of its own.
      fuse_reply_buf(request, reply.empty() ? nullptr : static_cast<const char*>(reply[0].iov_base),
                     reply.empty() ? 0 : reply[0].iov_len);
    } else {
      fuse_reply_iov(request, reply.data(), static_cast<int>(reply.size()));
    }
  } catch (const std::bad_alloc&) {
    fuse_reply_err(request, ENOMEM);
  }
  pieces.clear();  // the blocks go back to the cache's care
}

// Figures that df can show: as large as the files, none of it free.
void statfs(fuse_req_t request, fuse_ino_t) {
  const mount_tree& tree = *mounted(request).tree;
  struct statvfs figures {};
  figures.f_bsize = figures.f_frsize = statfs_block;
  figures.f_blocks = static_cast<fsblkcnt_t>(tree.total_blocks(statfs_block));
  figures.f_files = static_cast<fsfilcnt_t>(tree.node_count());
  figures.f_namemax = 255;
  fuse_reply_statfs(request, &figures);
}

}  // namespace

fuse_lowlevel_ops file_system_operations() {
  fuse_lowlevel_ops ops{};
  ops.init = init;
  ops.lookup = lookup;
  ops.getattr = getattr;
  ops.readdir = readdir;
  ops.open = open;
  ops.read = read;
  ops.statfs = statfs;
  return ops;
}

}  // namespace honmon::mount
