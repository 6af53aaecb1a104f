/*
 * Turns a read of a mounted file into vectors for one write, and reports a read that failed. The
 * file offset becomes a position in the reader's output, whose held pieces are then pointed to or
 * joined. The caller owns the pieces, vectors and spill, and keeps all three until the write is
 * done.
 */
#include "read_reply.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "messages.hpp"
#include "startup.hpp"

namespace honmon::mount {

outcome read_file_pieces(const set_reader& reader, const mounted_file& file, std::uint64_t offset,
                         std::size_t size, piece_list& pieces) {
  if (offset >= file.size()) return {};
  // The check above keeps the subtraction from wrapping. In a 100-byte file, offset 90 and size
  // 4096 give 10.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, file.size() - offset));
  std::size_t got = 0;
  return reader.read_pieces(file.begin + offset, wanted, pieces, got);
}

std::span<const iovec> reply_vectors(const piece_list& pieces, std::size_t most_vectors, std::vector<iovec>& vectors,
                                     std::vector<std::uint8_t>& spill) {
  vectors.clear();
  if (pieces.size() <= most_vectors) {
    for (const set_reader::held_piece& piece : pieces) {
      // The kernel only reads from it.
      vectors.push_back({const_cast<std::uint8_t*>(piece.bytes.data()), piece.bytes.size()});
    }
    return vectors;
  }
  // Every byte goes in before data() is taken, since growing the buffer may move it.
  spill.clear();
  for (const set_reader::held_piece& piece : pieces) spill.insert(spill.end(), piece.bytes.begin(), piece.bytes.end());
  vectors.push_back({spill.data(), spill.size()});
  return vectors;
}

void failure_report::to_system_log() {
  open_system_log();
  system_log_ = true;
}

void failure_report::read_failed(const outcome& result) {
  try {
    failure what = failure_of(result, std::string(whole_file_name));
    // The journal shows a name's control bytes as a terminal would get them.
    what.subject = shown(what.subject, system_log_ || out_.error_is_terminal());
    const std::string line = failure_message(what);
    if (system_log_) {
      system_log(line);
    } else {
      out_.report(line);
    }
  } catch (const std::bad_alloc&) {
    // Composing the message can itself run out of memory; a fixed line then goes to the same
    // destination.
    if (system_log_) {
      system_log(out_of_memory_line);
    } else {
      out_.report(out_of_memory_line);
    }
  }
}

}  // namespace honmon::mount
