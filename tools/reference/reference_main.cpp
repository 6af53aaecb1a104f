#include "run_converter.hpp"
#include "reference/reference_decoder.hpp"

int main(int argc, char** argv) {
  return honmon::run_converter(argc, argv, honmon::reference_decode_block);
}
