/*
 * Runs the converter with `decode_block` and returns its exit status.
 */
#include "converter/run.hpp"

int main(int argc, char** argv) { return honmon::run_converter(argc, argv, honmon::decode_block); }
