// Reads a set in place through libhonmon, as a dictionary viewer would:
// lists its entries and where each lands in the converted file, then prints
// the bytes of that file at an offset, in hexadecimal, without converting
// the whole set.
//
//   read_in_place path/to/dict.idx [OFFSET [COUNT]]

#include <honmon/reader.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s INDEX [OFFSET [COUNT]]\n", argv[0]);
    return 2;
  }
  const std::uint64_t offset = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 0;
  const std::size_t count = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 64;

  std::unique_ptr<honmon::set_reader> reader;
  if (const honmon::outcome opened = honmon::set_reader::open(argv[1], reader); !opened.ok()) {
    std::fprintf(stderr, "%s %s\n", honmon::status_name(opened.code), opened.subject.c_str());
    return 1;
  }
  const auto& entries = reader->entries();
  for (const honmon::entry_range& range : reader->live_ranges()) {
    std::printf("entry %3zu  %-31s bytes %llu to %llu\n", range.entry, entries[range.entry].name.c_str(),
                static_cast<unsigned long long>(range.begin), static_cast<unsigned long long>(range.end));
  }
  std::printf("size %llu\n", static_cast<unsigned long long>(reader->size()));

  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  if (const honmon::outcome read = reader->read_at(offset, bytes, got); !read.ok()) {
    std::fprintf(stderr, "%s %s\n", honmon::status_name(read.code), read.subject.c_str());
    return 1;
  }
  std::printf("%zu bytes at %llu:", got, static_cast<unsigned long long>(offset));
  for (std::size_t i = 0; i < got; ++i) std::printf(" %02x", bytes[i]);
  std::printf("\n");
  return 0;
}
