// The index reader on arbitrary bytes, read as the converter reads them: the
// header, then every whole record the header's count asks for.

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/index_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace honmon;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto count = read_index_header(bytes);
  if (!count) return 0;
  if (*count > index_max_entries) __builtin_trap();
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t at = index_header_size + i * index_record_size;
    if (at + index_record_size > size) break;
    const auto entry = read_index_entry(bytes.subspan(at).first<index_record_size>());
    if (entry.name.size() > index_name_size || entry.length != entry.end - entry.start) __builtin_trap();
  }
  return 0;
}
