// The whole data file decoder on arbitrary bytes, with one worker and with
// two or three: both must end the same way with the same bytes, since the
// workers only share the work. The output is capped so that a table naming
// one large block thousands of times stays quick: past the cap the sink
// refuses, like a full disk.

#include <cstddef>
#include <cstdint>

#include <honmon/honmon.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace honmon;
  constexpr std::size_t output_cap = 8 << 20;
  const memory_source source(byte_span(data, size));
  memory_sink alone(output_cap);
  memory_sink shared(output_cap);
  const status alone_status = decode_data_file(source, alone, {1});
  const unsigned workers = 2 + static_cast<unsigned>(size % 2);
  const status shared_status = decode_data_file(source, shared, {workers});
  if (alone_status == status::ok && size < data_header_size) __builtin_trap();
  if (alone_status != shared_status || alone.bytes() != shared.bytes()) __builtin_trap();
  return 0;
}
