// make-text SEED BYTES OUTPUT: writes generated dictionary-like content.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "content/dictionary_text.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SEED BYTES OUTPUT\n", argv[0]);
    return 2;
  }
  // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal, so 010 means 8.
  const auto text = honmon::dictionary_text(std::strtoull(argv[1], nullptr, 0),
                                            std::strtoull(argv[2], nullptr, 0));
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fclose comes first so that the file is closed even after a short write; it can also report an
  // error from flushing buffered bytes.
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
