// The embedding example again, through the C interface: a C++ program that
// may be built with another compiler or C++ library than libhonmon was
// (clang with libc++ against a library built with g++ and libstdc++), since
// no C++ type crosses between them. After the conversion it opens the set
// with the reader, prints where each live entry lies in the output, and
// reads 16 bytes across the border of the first two (or from the start),
// as examples/c/set_to_file.c does.
//
//   set_summary path/to/dict.idx

#include <honmon/honmon.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// An outcome that frees its strings.
struct outcome : honmon_outcome {
  outcome() : honmon_outcome{HONMON_OK, nullptr, nullptr} {}
  ~outcome() { honmon_outcome_clear(this); }
  outcome(const outcome&) = delete;
  outcome& operator=(const outcome&) = delete;
  std::string describe() const {
    std::string words = honmon_status_name(status);
    for (const char* text : {subject, reason}) {
      if (text != nullptr) words += std::string(": ") + text;
    }
    return words;
  }
};

int print_entry(void*, unsigned number, const honmon_entry* entry) {
  std::printf("entry %3u  %-31s %s  start %u  length %u\n", number, entry->name,
              HONMON_ENTRY_IS_LIVE(entry) ? "live" : "    ", static_cast<unsigned>(entry->start),
              static_cast<unsigned>(entry->length));
  return 1;
}

int print_opening(void*, const char* path) {
  std::printf("data file %s\n", path);
  return 1;
}

int keep(void* context, const std::uint8_t* bytes, std::size_t size) {
  auto& output = *static_cast<std::vector<std::uint8_t>*>(context);
  output.insert(output.end(), bytes, bytes + size);
  return 1;
}

// FNV-1a, 64 bits: enough to tell two outputs apart at a glance.
std::uint64_t checksum(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
  return hash;
}

// The reader, closed with its scope.
class reader {
 public:
  reader() = default;
  ~reader() { honmon_reader_close(handle_); }
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;
  honmon_status open(const char* index_path, honmon_outcome& result) {
    return honmon_reader_open(index_path, nullptr, &handle_, &result);
  }
  const honmon_reader* get() const { return handle_; }

 private:
  honmon_reader* handle_ = nullptr;
};

int read_in_place(const char* index_path, std::uint64_t converted_size) {
  outcome result;
  reader set;
  if (set.open(index_path, result) != HONMON_OK) {
    std::fprintf(stderr, "reader: %s\n", result.describe().c_str());
    return 1;
  }
  if (honmon_reader_size(set.get()) != converted_size) {
    std::fprintf(stderr, "the reader's size differs from the conversion's\n");
    return 1;
  }
  std::uint64_t offset = 0;
  honmon_range range{};
  for (std::size_t i = 0; honmon_reader_live_range(set.get(), i, &range); ++i) {
    std::printf("range of entry %u: %llu to %llu\n", static_cast<unsigned>(range.entry),
                static_cast<unsigned long long>(range.begin), static_cast<unsigned long long>(range.end));
    if (i == 1) offset = range.begin >= 8 ? range.begin - 8 : 0;
  }
  std::uint8_t bytes[16];
  std::size_t got = 0;
  if (honmon_reader_read_at(set.get(), offset, bytes, sizeof bytes, &got, &result) != HONMON_OK) {
    std::fprintf(stderr, "read: %s\n", result.describe().c_str());
    return 1;
  }
  std::printf("bytes at %llu:", static_cast<unsigned long long>(offset));
  for (std::size_t i = 0; i < got; ++i) std::printf(" %02x", bytes[i]);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s INDEX\n", argc > 0 ? argv[0] : "set_summary");
    return 2;
  }
  std::printf("libhonmon %s\n", honmon_version());
  const honmon_observer observer{nullptr, print_entry, print_opening};
  std::vector<std::uint8_t> output;
  outcome result;
  if (honmon_convert_to_callback(argv[1], keep, &output, nullptr, &observer, &result) != HONMON_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1], result.describe().c_str());
    return 1;
  }
  std::printf("output %zu bytes, checksum %016llx\n", output.size(), static_cast<unsigned long long>(checksum(output)));
  return read_in_place(argv[1], output.size());
}
