// honmonmount INDEX MOUNTPOINT [FUSE options]: the converted file of a set,
// served read-only as MOUNTPOINT/HONMON without being written anywhere.
//
// The set is opened, and any failure reported with the converter's own
// message, before the mount appears; FUSE then forks into the background
// (unless -f), which is safe since the reader starts no thread before its
// first read.

#define FUSE_USE_VERSION 314
#include <fuse.h>

#include "console.hpp"
#include <honmon/reader.hpp>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "messages.hpp"

namespace {

using honmon::set_reader;

constexpr std::string_view file_name = "HONMON";
constexpr std::string_view file_path = "/HONMON";

struct mount_state {
  std::unique_ptr<set_reader> reader;
  honmon::console console;
};

mount_state& state() { return *static_cast<mount_state*>(fuse_get_context()->private_data); }

void* init(fuse_conn_info*, fuse_config* config) {
  // The file never changes while mounted: what the kernel has cached of it
  // stays good from one open to the next.
  config->kernel_cache = 1;
  config->entry_timeout = config->attr_timeout = 3600;
  config->set_uid = config->set_gid = 1;
  config->uid = fuse_get_context()->uid;
  config->gid = fuse_get_context()->gid;
  return fuse_get_context()->private_data;
}

int getattr(const char* path, struct stat* attributes, fuse_file_info*) {
  std::memset(attributes, 0, sizeof *attributes);
  const std::string_view name(path);
  const set_reader& reader = *state().reader;
  if (name == "/") {
    attributes->st_mode = S_IFDIR | 0555;
    attributes->st_nlink = 2;
  } else if (name == file_path) {
    attributes->st_mode = S_IFREG | 0444;
    attributes->st_nlink = 1;
    attributes->st_size = static_cast<off_t>(reader.size());
  } else {
    return -ENOENT;
  }
  // Both carry the index file's time: the set is as old as its index.
  const honmon::modification_time modified = reader.index_modified();
  attributes->st_mtim.tv_sec = static_cast<time_t>(modified.seconds);
  attributes->st_mtim.tv_nsec = static_cast<long>(modified.nanoseconds);
  attributes->st_atim = attributes->st_ctim = attributes->st_mtim;
  return 0;
}

int readdir(const char* path, void* entries, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::string_view(path) != "/") return -ENOENT;
  fill(entries, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(entries, "..", nullptr, 0, fuse_fill_dir_flags{});
  fill(entries, std::string(file_name).c_str(), nullptr, 0, fuse_fill_dir_flags{});
  return 0;
}

int open(const char* path, fuse_file_info* file) {
  if (std::string_view(path) != file_path) return -ENOENT;
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  file->keep_cache = 1;
  return 0;
}

// A read that fails gives EIO, never wrong bytes, and says why on standard
// error in the converter's words.
int read(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info*) {
  if (std::string_view(path) != file_path) return -ENOENT;
  if (offset < 0) return -EINVAL;
  mount_state& mounted = state();
  std::size_t got = 0;
  const honmon::outcome result = mounted.reader->read_at(
      static_cast<std::uint64_t>(offset), {reinterpret_cast<std::uint8_t*>(buffer), size}, got);
  if (!result.ok()) {
    try {
      mounted.console.report(honmon::failure_message(honmon::failure_of(result, std::string(file_name))));
    } catch (const std::bad_alloc&) {
      mounted.console.report(honmon::out_of_memory_line);
    }
    return -EIO;
  }
  return static_cast<int>(got);
}

fuse_operations operations() {
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.readdir = readdir;
  ops.open = open;
  ops.read = read;
  return ops;
}

constexpr std::string_view usage = " INDEX MOUNTPOINT [-f] [-o cache_mib=N,workers=N,OPTION,...]\n";

struct command_line {
  const char* index = nullptr;
  bool mount_point = false;
  bool help = false;
  bool version = false;
  // The reader's own options, as -o cache_mib=N,workers=N.
  unsigned cache_mib = 8;
  unsigned workers = 0;
};

// Options of honmonmount's own among FUSE's -o options; taken out, not passed on.
const fuse_opt own_options[] = {
    {"cache_mib=%u", offsetof(command_line, cache_mib), 0},
    {"workers=%u", offsetof(command_line, workers), 0},
    FUSE_OPT_END,
};

// The first operand is the index; the mount point and every option go on
// to FUSE.
int take_operand(void* data, const char* argument, int key, fuse_args*) {
  auto& line = *static_cast<command_line*>(data);
  if (key == FUSE_OPT_KEY_NONOPT && line.index == nullptr) {
    line.index = argument;
    return 0;
  }
  if (key == FUSE_OPT_KEY_NONOPT) line.mount_point = true;
  const std::string_view option(argument);
  if (option == "-h" || option == "--help") line.help = true;
  if (option == "-V" || option == "--version") line.version = true;
  return 1;
}

int run(int argc, char** argv) {
  mount_state mounted;
  const std::string program = argc > 0 && argv[0] ? argv[0] : "honmonmount";
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  command_line line;
  if (fuse_opt_parse(&args, &line, own_options, take_operand) != 0) return 1;
  const std::unique_ptr<fuse_args, void (*)(fuse_args*)> arguments(&args, fuse_opt_free_args);
  if (line.version) {
    (void)mounted.console.print(std::string("honmonmount ") + honmon::version() + "\n");
    return 0;
  }
  if (line.help || !line.mount_point) {
    mounted.console.report(program + std::string(usage));
    if (!line.help) return 1;
    const fuse_operations ops = operations();
    return fuse_main(args.argc, args.argv, &ops, nullptr) == 0 ? 0 : 1;
  }

  honmon::reader_options options;
  options.cache_bytes = std::size_t{line.cache_mib} << 20;
  options.workers = line.workers;
  if (const honmon::outcome opened = set_reader::open(line.index, mounted.reader, options); !opened.ok()) {
    mounted.console.report(honmon::failure_message(honmon::failure_of(opened, {})));
    return 1;
  }
  // Read-only whatever else is asked. A number of idle threads to keep by
  // default, which the command line may change: without one, libfuse 3.14
  // complains of an invalid value it made itself.
  if (fuse_opt_add_arg(&args, "-oro") != 0 || fuse_opt_insert_arg(&args, 1, "-omax_idle_threads=10") != 0) return 1;
  const fuse_operations ops = operations();
  return fuse_main(args.argc, args.argv, &ops, &mounted) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    honmon::console().report(honmon::out_of_memory_line);
    return 1;
  }
}
