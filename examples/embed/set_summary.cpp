// Converts a set into memory through libhonmon and prints what it found:
// every entry, the size of the whole output, and a checksum of it.
//
//   set_summary path/to/dict.idx

#include <honmon/honmon.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class entry_printer final : public honmon::set_observer {
 public:
  bool entry_listed(unsigned number, const honmon::index_entry& entry) noexcept override {
    std::printf("entry %3u  %-31s %s  start %u  length %u\n", number, entry.name.c_str(),
                entry.is_live() ? "live" : "    ", static_cast<unsigned>(entry.start),
                static_cast<unsigned>(entry.length));
    return true;
  }
  bool data_file_opened(const std::string& path) noexcept override {
    std::printf("data file %s\n", path.c_str());
    return true;
  }
};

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
  std::printf("libhonmon %s\n", honmon::version());
  entry_printer printer;
  honmon::memory_sink output;
  const honmon::outcome result = honmon::convert_set(argv[1], output, {}, &printer);
  if (!result.ok()) {
    std::fprintf(stderr, "%s: %s: %s%s%s\n", argv[1], honmon::status_name(result.code), result.subject.c_str(),
                 result.reason.empty() ? "" : ": ", result.reason.c_str());
    return 1;
  }
  std::printf("output %zu bytes, checksum %016llx\n", output.bytes().size(),
              static_cast<unsigned long long>(checksum(output.bytes())));
  return 0;
}
