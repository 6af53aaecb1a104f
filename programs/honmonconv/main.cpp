/*
 * Hands the arguments to the converter and returns its result as the exit status.
 */
#include "run_converter.hpp"

int main(int argc, char** argv) { return honmon::run_converter(argc, argv); }
