// Where the programs under test are.

#include <cstdlib>
#include <string>

#include "support/run_program.hpp"

namespace honmon::testing {

const std::string& converter_path() {
  // HONMON_TEST_CONVERTER runs the end-to-end tests against another build.
  static const std::string path = std::getenv("HONMON_TEST_CONVERTER") ? std::getenv("HONMON_TEST_CONVERTER")
                                                                       : HONMONCONV_PATH;
  return path;
}

const std::string& reference_converter_path() {
  static const std::string path = HONMONCONV_REFERENCE_PATH;
  return path;
}

const std::string& tool_path() {
  static const std::string path = HONMON_TOOL_PATH;
  return path;
}

const std::string& packer_path() {
  // HONMON_TEST_PACKER likewise for the encoder's command line.
  static const std::string path = std::getenv("HONMON_TEST_PACKER") ? std::getenv("HONMON_TEST_PACKER")
                                                                    : HONMONPACK_PATH;
  return path;
}

}  // namespace honmon::testing
