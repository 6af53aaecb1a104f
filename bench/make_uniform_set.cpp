// make-uniform-set LENGTH MIB DIR: an adversarial set in DIR, an index and 8
// data files whose every token copies LENGTH bytes (0 to 15), about MIB MiB
// of output in all.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.hpp"

int main(int argc, char** argv) {
  using namespace honmon;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LENGTH MIB DIR\n", argv[0]);
    return 2;
  }
  const auto length = static_cast<unsigned>(std::atoi(argv[1]));
  const std::size_t bytes = std::strtoull(argv[2], nullptr, 10) << 20;
  const std::string dir = argv[3];
  constexpr int files = 8;
  std::vector<index_record> records;
  for (int f = 0; f < files; ++f) {
    auto blocks = bench::uniform_length_blocks(length, bytes / files);
    const auto data = assemble_data_file(blocks);
    const std::string name = "DATA" + std::to_string(f + 1);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) {
      std::perror(name.c_str());
      return 1;
    }
    index_record r;
    r.start = 1;
    r.name = name;
    records.push_back(r);
  }
  const auto index = assemble_index(records);
  std::ofstream out(dir + "/dict.idx", std::ios::binary);
  out.write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
  return out ? 0 : 1;
}
