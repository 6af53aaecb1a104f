/*
 * Installs the reference decoder first, then runs the converter and returns its result.
 */
#include "format/block_decoder_choice.hpp"
#include "reference/reference_decoder.hpp"
#include "run_converter.hpp"

int main(int argc, char** argv) {
  honmon::internal::use_block_decoder(honmon::reference_decode_block);
  return honmon::run_converter(argc, argv);
}
