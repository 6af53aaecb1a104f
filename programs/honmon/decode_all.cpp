#include "decode_all.hpp"

#include <vector>

namespace honmon::tool {

outcome decode_all(const set_reader& reader) {
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (std::uint64_t at = 0; at < reader.size();) {
    std::size_t got = 0;
    if (outcome read = reader.read_at(at, buffer, got); !read.ok()) return read;
    if (got == 0) break;
    at += got;
  }
  return {};
}

}  // namespace honmon::tool
