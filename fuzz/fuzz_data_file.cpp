// The whole data file decoder on arbitrary bytes, with one to three workers.
// The output is capped so that a table naming one large block thousands of
// times stays quick: past the cap the sink refuses, like a full disk.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/data_file.hpp"
#include "support/memory_io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace honmon;
  constexpr std::size_t output_cap = 8 << 20;
  testing::memory_source source(std::vector<std::uint8_t>(data, data + size));
  testing::memory_sink sink(output_cap);
  const unsigned workers = 1 + static_cast<unsigned>(size % 3);
  const decode_status status = decode_data_file(source, sink, {decode_block, workers});
  if (status == decode_status::ok && size < data_header_size) __builtin_trap();
  return 0;
}
