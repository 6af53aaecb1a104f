// The baseline for the mount's benchmark: serves an already converted file
// as MOUNTPOINT/HONMON, as it is, with the FUSE options honmonmount uses
// (the kernel's cache kept, read-only, the same threads), so that what is
// left is what FUSE itself costs.
//   passthrough_mount FILE MOUNTPOINT [FUSE options]

#define FUSE_USE_VERSION 314
#include <fuse.h>

#include <honmon/honmon.hpp>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct served {
  std::unique_ptr<honmon::file_source> file;
  off_t size = 0;
};

served& state() { return *static_cast<served*>(fuse_get_context()->private_data); }

void* init(fuse_conn_info*, fuse_config* config) {
  config->kernel_cache = 1;
  config->entry_timeout = config->attr_timeout = 3600;
  return fuse_get_context()->private_data;
}

int getattr(const char* path, struct stat* attributes, fuse_file_info*) {
  std::memset(attributes, 0, sizeof *attributes);
  if (std::string_view(path) == "/") {
    attributes->st_mode = S_IFDIR | 0555;
    attributes->st_nlink = 2;
    return 0;
  }
  if (std::string_view(path) != "/HONMON") return -ENOENT;
  attributes->st_mode = S_IFREG | 0444;
  attributes->st_nlink = 1;
  attributes->st_size = state().size;
  return 0;
}

int open(const char* path, fuse_file_info* file) {
  if (std::string_view(path) != "/HONMON") return -ENOENT;
  file->keep_cache = 1;
  return 0;
}

int read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info*) {
  return static_cast<int>(
      state().file->read_at(static_cast<std::uint64_t>(offset), reinterpret_cast<std::uint8_t*>(buffer), size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  served file;
  file.file = std::make_unique<honmon::file_source>(argv[1]);
  if (!file.file->ok()) return 1;
  // The size: where a read first comes short.
  std::uint8_t probe = 0;
  off_t low = 0, high = off_t{1} << 40;
  while (low < high) {
    const off_t middle = low + (high - low) / 2;
    if (file.file->read_at(static_cast<std::uint64_t>(middle), &probe, 1) == 1) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  file.size = low;
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.open = open;
  ops.read = read;
  // The program's name, the options honmonmount adds, then the mount point
  // and the options given.
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  fuse_opt_add_arg(&args, argv[0]);
  fuse_opt_add_arg(&args, "-omax_idle_threads=10");
  for (int i = 2; i < argc; ++i) fuse_opt_add_arg(&args, argv[i]);
  fuse_opt_add_arg(&args, "-oro");
  const int status = fuse_main(args.argc, args.argv, &ops, &file);
  fuse_opt_free_args(&args);
  return status;
}
