// The mount's parts without a mount: the tree's inode numbers and its
// lookup of names, and a read's reply, whose pieces point into the
// reader's blocks and must stay right while the cache lets those blocks go.

#include <gtest/gtest.h>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>
#include <honmon/reader.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "content/dictionary_text.hpp"
#include "mount_tree.hpp"
#include "read_reply.hpp"
#include "support/temp_dir.hpp"

namespace honmon::mount {
namespace {

using bytes = std::vector<std::uint8_t>;

class MountParts : public ::testing::Test {
 protected:
  std::string index() const { return dir / "x.idx"; }
  // Live entries of these stored names, which name their data files (a
  // not-live entry after the first), entry k holding `sizes[k]` bytes of
  // text in blocks of `block_size`.
  void write_set(const std::vector<std::string>& names, const std::vector<std::size_t>& sizes,
                 std::size_t block_size) {
    std::vector<index_record> records;
    for (std::size_t i = 0; i < names.size(); ++i) {
      testing::write_file(dir / names[i], encode_data_file(dictionary_text(i + 1, sizes[i]), block_size));
      records.push_back({0, 1, 2, {}, names[i]});
      if (i == 0) records.push_back({0, 0, 0, {}, "NOT LIVE"});
    }
    testing::write_file(index(), assemble_index(records));
  }
  std::unique_ptr<set_reader> open(const reader_options& options = {}) {
    std::unique_ptr<set_reader> reader;
    const outcome result = set_reader::open(index(), reader, options);
    EXPECT_TRUE(result.ok()) << status_name(result.code) << " " << result.subject;
    return reader;
  }
  bytes converted() const {
    memory_sink sink;
    EXPECT_TRUE(convert_set(index(), sink).ok());
    return sink.bytes();
  }

  testing::temp_dir dir;
};

// The bytes the reply's vectors hold, in order.
bytes replied(std::span<const iovec> vectors) {
  bytes all;
  for (const iovec& v : vectors) {
    const auto* start = static_cast<const std::uint8_t*>(v.iov_base);
    all.insert(all.end(), start, start + v.iov_len);
  }
  return all;
}

TEST_F(MountParts, EveryNodeHasItsInodeNumberAndEveryNameIsFoundOnlyInItsFolder) {
  write_set({"A.DAT", "B%C.DAT", "D:E", "F."}, {3000, 3000, 3000, 3000}, 4096);
  const auto reader = open();
  ASSERT_TRUE(reader);
  const mount_tree tree(*reader);
  using kind = mount_tree::kind;
  // Entry k (in index order, the not-live one skipped) is inode 4 + k.
  struct by_number {
    std::uint64_t inode;
    kind what;
    const char* name;  // of the file
  };
  const by_number numbers[] = {
      {0, kind::none, ""},
      {root_inode, kind::root, ""},
      {whole_file_inode, kind::file, "HONMON"},
      {entries_folder_inode, kind::entries_folder, ""},
      {first_entry_inode, kind::file, "000-A.DAT"},
      {first_entry_inode + 1, kind::file, "002-B%25C.DAT"},
      {first_entry_inode + 2, kind::file, "003-D%3AE"},
      {first_entry_inode + 3, kind::file, "004-F%2E"},
      {first_entry_inode + 4, kind::none, ""},
      {~std::uint64_t{0}, kind::none, ""},
  };
  for (const by_number& n : numbers) {
    const mount_tree::node found = tree.at(n.inode);
    EXPECT_EQ(found.what, n.what) << n.inode;
    if (found.what == kind::none) continue;
    EXPECT_EQ(found.inode, n.inode);
    EXPECT_EQ(found.file ? found.file->name : "", n.name) << n.inode;
  }
  EXPECT_EQ(tree.at(whole_file_inode).file->size(), reader->size());
  EXPECT_EQ(tree.at(first_entry_inode + 1).file->begin, reader->live_ranges()[1].begin);

  struct by_name {
    std::uint64_t parent;
    const char* name;
    std::uint64_t inode;  // 0: none
  };
  const by_name names[] = {
      {root_inode, "HONMON", whole_file_inode},
      {root_inode, "entries", entries_folder_inode},
      {entries_folder_inode, "000-A.DAT", first_entry_inode},
      {entries_folder_inode, "002-B%25C.DAT", first_entry_inode + 1},
      {entries_folder_inode, "003-D%3AE", first_entry_inode + 2},
      {entries_folder_inode, "004-F%2E", first_entry_inode + 3},
      // Near misses of each.
      {root_inode, "", 0},
      {root_inode, "HONMO", 0},
      {root_inode, "HONMONX", 0},
      {root_inode, "honmon", 0},
      {root_inode, "HONMON/", 0},
      {root_inode, "/HONMON", 0},
      {root_inode, "entries/", 0},
      {root_inode, "entrie", 0},
      {root_inode, "entriesX", 0},
      {root_inode, "entries/000-A.DAT", 0},
      {root_inode, "000-A.DAT", 0},
      {entries_folder_inode, "HONMON", 0},
      {entries_folder_inode, "entries", 0},
      {entries_folder_inode, "000-A.DA", 0},
      {entries_folder_inode, "000-a.dat", 0},
      {entries_folder_inode, "0-A.DAT", 0},
      {entries_folder_inode, "001-NOT LIVE", 0},
      {entries_folder_inode, "002-B%C.DAT", 0},
      {entries_folder_inode, "002-B%25c.DAT", 0},
      {entries_folder_inode, "003-D:E", 0},
      {entries_folder_inode, "004-F.", 0},
      {entries_folder_inode, "004-F%2E/", 0},
      // Only folders hold names.
      {whole_file_inode, "HONMON", 0},
      {first_entry_inode, "000-A.DAT", 0},
      {0, "HONMON", 0},
      {first_entry_inode + 4, "000-A.DAT", 0},
  };
  for (const by_name& n : names) {
    const mount_tree::node found = tree.lookup(n.parent, n.name);
    EXPECT_EQ(found.inode, n.inode) << n.parent << " " << n.name;
    EXPECT_EQ(found.what == kind::none, n.inode == 0) << n.parent << " " << n.name;
  }
}

// Each file's reads give its bytes and none past its end (the next entry's,
// which a direct_io mount would show).
TEST_F(MountParts, AFileReadsItsOwnBytesAndNothingPastItsEnd) {
  write_set({"A", "B", "C"}, {5000, 7, 9000}, 1024);
  const auto reader = open();
  ASSERT_TRUE(reader);
  const mount_tree tree(*reader);
  const bytes whole = converted();
  std::vector<const mounted_file*> files = {&tree.whole_file()};
  for (const mounted_file& file : tree.entry_files()) files.push_back(&file);
  for (const mounted_file* file : files) {
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1}, file->size() - 1, file->size(),
                                       file->size() + 1, file->size() + 5000}) {
      for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
        piece_list pieces;
        ASSERT_TRUE(read_file_pieces(*reader, *file, offset, size, pieces).ok());
        std::vector<iovec> vectors;
        bytes spill;
        const bytes got = replied(reply_vectors(pieces, 1023, vectors, spill));
        const std::uint64_t from = std::min(offset, file->size());
        const std::uint64_t to = std::min<std::uint64_t>(file->size(), offset + size);
        ASSERT_EQ(got, bytes(whole.begin() + static_cast<long>(file->begin + from),
                             whole.begin() + static_cast<long>(file->begin + to)))
            << file->name << " at " << offset << ", " << size << " bytes";
      }
    }
  }
}

// A reply's pieces are written after the read has let go of the cache: here
// the cache, of room for a few blocks, takes every other block of the set
// before the reply is written, and the memory of the blocks it let go is
// lent out again. The pieces still hold the bytes they were read with.
TEST_F(MountParts, AReplyKeepsItsBlocksWhileTheCacheLetsThemGo) {
  write_set({"A"}, {400'000}, 4096);
  const bytes whole = converted();
  const auto reader = open({std::size_t{16} << 10, 1});
  ASSERT_TRUE(reader);
  const mount_tree tree(*reader);
  const mounted_file& file = tree.whole_file();
  const std::uint64_t offset = 5000;
  const std::size_t size = 3 * 4096;
  piece_list pieces;
  ASSERT_TRUE(read_file_pieces(*reader, file, offset, size, pieces).ok());
  ASSERT_GE(pieces.size(), 3u);
  // Between the read and the reply's write: every block read again, from
  // the end back, so that none of the reply's stays in the cache.
  bytes elsewhere(4096);
  for (std::uint64_t at = whole.size(); at >= 4096 && at > offset + size; at -= 4096) {
    std::size_t got = 0;
    ASSERT_TRUE(reader->read_at(at - 4096, elsewhere, got).ok());
  }
  std::vector<iovec> vectors;
  bytes spill;
  EXPECT_EQ(replied(reply_vectors(pieces, 1023, vectors, spill)),
            bytes(whole.begin() + static_cast<long>(offset), whole.begin() + static_cast<long>(offset + size)));
}

// A reply of more pieces than one write takes is one copied vector; of
// fewer, vectors that point into the blocks themselves, without a copy.
TEST_F(MountParts, ARequestOfManyBlocksIsOneReplyOfItsPiecesOrOneCopyOfThem) {
  write_set({"A"}, {300'000}, 256);
  const bytes whole = converted();
  const auto reader = open();
  ASSERT_TRUE(reader);
  const mount_tree tree(*reader);
  const std::uint64_t offset = 1000;
  const std::size_t size = 200'000;
  piece_list pieces;
  ASSERT_TRUE(read_file_pieces(*reader, tree.whole_file(), offset, size, pieces).ok());
  // The directory page's piece, then one for each block of about 256 bytes.
  ASSERT_GT(pieces.size(), size / 512);
  const bytes expected(whole.begin() + static_cast<long>(offset), whole.begin() + static_cast<long>(offset + size));
  for (const std::size_t most : {pieces.size(), pieces.size() - 1, std::size_t{1}}) {
    std::vector<iovec> vectors;
    bytes spill;
    const std::span<const iovec> reply = reply_vectors(pieces, most, vectors, spill);
    EXPECT_EQ(replied(reply), expected) << most;
    if (most >= pieces.size()) {
      ASSERT_EQ(reply.size(), pieces.size());
      for (std::size_t i = 0; i < reply.size(); ++i) EXPECT_EQ(reply[i].iov_base, pieces[i].bytes.data()) << i;
    } else {
      EXPECT_EQ(reply.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace honmon::mount
