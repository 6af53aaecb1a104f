// Arbitrary content through the encoder and back. The first two bytes pick
// the block size; the rest is the content.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace honmon;
  if (size < 2) return 0;
  const std::size_t block_size = min_block_size + ((std::size_t{data[0]} << 8 | data[1]) % 8192);
  const std::vector<std::uint8_t> content(data + 2, data + size);
  std::vector<std::uint8_t> file;
  try {
    file = encode_data_file(content, block_size);
  } catch (const std::invalid_argument&) {
    if (content.size() != 1) __builtin_trap();  // only a single byte is refused
    return 0;
  }
  memory_source source(file);
  memory_sink sink;
  if (decode_data_file(source, sink) != status::ok || sink.bytes() != content) __builtin_trap();
  return 0;
}
