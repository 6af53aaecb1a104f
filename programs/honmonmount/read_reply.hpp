#pragma once
// A read of a mounted file, answered from the reader's memory without a
// copy: the pieces of its blocks, each held until the reply that points
// into it is written, then handed to the kernel as one vectored write.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <honmon/reader.hpp>

#include "console.hpp"
#include "mount_tree.hpp"

namespace honmon::mount {

using piece_list = std::vector<set_reader::held_piece>;

// The bytes of `file` from `offset`, up to `size` of them (none at or past
// its end, never past it), as pieces of the reader's memory appended to
// `pieces`. The outcome is the reader's.
outcome read_file_pieces(const set_reader& reader, const mounted_file& file, std::uint64_t offset,
                         std::size_t size, piece_list& pieces);

// The pieces as the vectors of one write: pointing into them, or, for more
// pieces than `most_vectors` (what one write takes after the reply's
// header), copied into `spill` and given as one. Valid while the pieces
// and `spill` are.
std::span<const iovec> reply_vectors(const piece_list& pieces, std::size_t most_vectors, std::vector<iovec>& vectors,
                                     std::vector<std::uint8_t>& spill);

// Says why a read failed, in the converter's words: on standard error, or
// once the mount serves in the background, in the system log (LOG_DAEMON),
// as a daemon's messages go, so that an EIO has its explanation in the
// journal.
class failure_report {
 public:
  explicit failure_report(console& out) : out_(out) {}
  // From now on to the system log.
  void to_system_log();
  void read_failed(const outcome& result);

 private:
  console& out_;
  bool system_log_ = false;
};

}  // namespace honmon::mount
