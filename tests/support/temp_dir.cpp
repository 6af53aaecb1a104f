/*
 * Gives a test a directory of its own and helpers to fill and inspect it. The constructor either
 * creates the directory or throws, so path_ names one this object made, and the destructor removes
 * it, ignoring reported errors.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace honmon::testing {

temp_dir::temp_dir() {
  // A fresh name, made by this process alone: create_directory fails on a
  // name that is taken.
  static thread_local std::mt19937_64 names(std::random_device{}());
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("honmon-test-" + std::to_string(names()));
    std::error_code error;
    // False covers a taken name as well as a real error, such as a missing base; either way
    // another random name is tried, up to 100 in all.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory in " + base.string());
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  // Tests may take permissions away; give them back so that all goes.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow a link, so a dangling one counts as existing; a status that
  // cannot be read counts as missing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace honmon::testing
