// The embedding example again, through the C interface: a C++ program that
// may be built with another compiler or C++ library than libhonmon was
// (clang with libc++ against a library built with g++ and libstdc++), since
// no C++ type crosses between them.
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
  return 0;
}
