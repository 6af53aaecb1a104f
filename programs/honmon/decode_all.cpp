#include "decode_all.hpp"

namespace honmon::tool {

outcome decode_all(const set_reader& reader, std::atomic<std::uint64_t>* done) {
  return reader.decode_every_block(done);
}

}  // namespace honmon::tool
