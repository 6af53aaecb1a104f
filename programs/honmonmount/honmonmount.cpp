// honmonmount INDEX MOUNTPOINT [FUSE options]: the converted file of a set,
// served read-only as MOUNTPOINT/HONMON, and each live entry's part of it
// as MOUNTPOINT/entries/NNN-NAME, without being written anywhere.
//
// The set is opened, and any failure reported with the converter's own
// message, before the mount appears. Every failure until the mount answers
// is one line on standard error and exit status 1; without -f the program
// goes to the background and its first process ends with status 0 only
// once the mount answers, which is safe since the reader starts no thread
// before its first read.

#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <honmon/reader.hpp>

#include "command_line.hpp"
#include "console.hpp"
#include "file_system.hpp"
#include "messages.hpp"
#include "startup.hpp"

namespace honmon::mount {

namespace {

// The threads that serve FUSE's requests, unless -o max_threads= says: they
// wait in the kernel's queue, each woken for one request, and none is ever
// started or ended for a request (bench/mount-bench.sh measured 1, 2 and
// one per CPU).
constexpr unsigned default_serving_threads = 2;

// An option value for FUSE's -o, where "," separates options and "\" escapes.
std::string escaped_option(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == ',' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

struct run_state {
  console out;
  std::string program;
  bool report(const std::string& line) {
    out.report(line + "\n");
    return false;
  }
  // A failure that libfuse or fusermount3 reported, as one line.
  int mount_failed(std::string_view what) {
    std::string said = startup_messages::first_failure();
    if (said.empty()) said = what;
    out.report("can't mount: " + shown(said, out.error_is_terminal()) + "\n");
    return 1;
  }
};

// The options of FUSE's high-level layer that the mount serves itself.
constexpr std::string_view file_options_help =
    "    -o uid=N -o gid=N      the owner of every file and folder (default: the mounting user)\n"
    "    -o umask=M             every mode is 0777 without the bits of the octal M\n"
    "    -o direct_io           reads bypass the kernel's page cache\n";

void print_help(run_state& run) {
  (void)run.out.print("usage: " + run.program + std::string(usage) + own_help() + "\nFUSE options:\n");
  fuse_cmdline_help();
  std::fflush(stdout);
  (void)run.out.print(file_options_help);
  fuse_lowlevel_help();
  std::fflush(stdout);
}

// The set's open failure in the converter's words, or the size limit's.
void report_open_failure(run_state& run, const outcome& opened, const char* index, const settings& chosen) {
  if (opened.code == status::output_limit_reached) {
    run.report("too large to mount: " + shown(index, run.out.error_is_terminal()) + " (over " +
               std::to_string(chosen.max_size >> 30) + " GiB; see -o max_gib)");
    return;
  }
  failure what = failure_of(opened, {});
  what.subject = shown(what.subject, run.out.error_is_terminal());
  run.out.report(failure_message(what));
}

// Serves the mount until it is unmounted or a signal stops it; the loop's
// outcome.
int serve(fuse_session* session, const fuse_cmdline_opts& opts, unsigned threads) {
  if (opts.singlethread) return fuse_session_loop(session);
  fuse_loop_config* config = fuse_loop_cfg_create();
  if (config == nullptr) return -1;
  fuse_loop_cfg_set_clone_fd(config, static_cast<unsigned>(opts.clone_fd));
  // Without -o max_idle_threads no thread ever ends: starting one again
  // costs more than keeping it.
  if (opts.max_idle_threads != UINT_MAX) fuse_loop_cfg_set_idle_threads(config, opts.max_idle_threads);
  fuse_loop_cfg_set_max_threads(config, threads);
  const int result = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  return result;
}

// A stop by SIGTERM, SIGINT or SIGHUP (libfuse's loop gives the signal's
// number) is a normal end, as an unmount is.
bool stopped_normally(int loop_result) {
  return loop_result == 0 || loop_result == SIGTERM || loop_result == SIGINT || loop_result == SIGHUP;
}

int mount_and_serve(run_state& run, fuse_args& args, const fuse_cmdline_opts& opts, unsigned threads,
                    mounted_set& set, failure_report& report) {
  const fuse_lowlevel_ops ops = file_system_operations();
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &set);
  if (session == nullptr) return run.mount_failed("the options were refused");
  const std::unique_ptr<fuse_session, void (*)(fuse_session*)> destroyed(session, fuse_session_destroy);
  if (!startup_messages::capturing([&] { return fuse_session_mount(session, opts.mountpoint) == 0; })) {
    return run.mount_failed("the mount failed");
  }
  if ((!opts.foreground && !go_to_background()) || fuse_set_signal_handlers(session) != 0) {
    fuse_session_unmount(session);
    return run.mount_failed("could not go to the background");
  }
  if (!opts.foreground) report.to_system_log();
  std::thread watch;
  if (!watch_until_up(opts.mountpoint, watch)) {
    fuse_remove_signal_handlers(session);
    fuse_session_unmount(session);
    return run.mount_failed("no thread to watch the mount start");
  }
  const int result = serve(session, opts, threads);
  fuse_remove_signal_handlers(session);
  fuse_session_unmount(session);
  watch.join();
  if (stopped_normally(result)) return 0;
  return was_up() ? 1 : run.mount_failed("the mount did not start");
}

// The program's name, as libfuse's high-level layer names the mount's type
// after it (fuse.honmonmount in mount(8) and /etc/fstab).
std::string program_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int run(int argc, char** argv) {
  run_state run;
  const startup_messages messages;
  run.program = argc > 0 && argv[0] ? argv[0] : "honmonmount";
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  const std::unique_ptr<fuse_args, void (*)(fuse_args*)> arguments(&args, fuse_opt_free_args);
  command_line line;
  if (!parse_command_line(args, line)) return run.mount_failed("the command line was refused");
  fuse_cmdline_opts opts{};
  const int parsed = fuse_parse_cmdline(&args, &opts);
  const std::unique_ptr<char, void (*)(void*)> mount_point(opts.mountpoint, std::free);
  if (parsed != 0) return run.mount_failed("the command line was refused");
  if (opts.show_version) {
    return run.out.print(std::string("honmonmount ") + version() + "\n") ? 0 : 1;
  }
  if (opts.show_help) {
    print_help(run);
    return 0;
  }
  if (line.index == nullptr || opts.mountpoint == nullptr) {
    run.out.report(shown(run.program, run.out.error_is_terminal()) + std::string(usage));
    return 1;
  }
  std::string wrong;
  const std::optional<settings> chosen = validate(line.own, wrong);
  if (!chosen) return run.report(wrong), 1;
  if (!line.wrong.empty()) return run.report(line.wrong), 1;
  std::string reason;
  if (is_directory(opts.mountpoint, reason)) reason = hides_the_set(opts.mountpoint, line.index);
  if (!reason.empty()) {
    return run.report("can't mount: " + shown(opts.mountpoint, run.out.error_is_terminal()) + ": " + reason), 1;
  }

  failure_report report(run.out);
  mounted_set set;
  set.report = &report;
  set.max_read = line.max_read;
  set.files = line.files;
  set.owner_uid = line.files.uid.value_or(mounting_uid());
  set.owner_gid = line.files.gid.value_or(mounting_gid());
  reader_options options;
  options.cache_bytes = chosen->cache_bytes;
  options.workers = chosen->workers;
  options.output_limit = chosen->max_size;
  if (const outcome opened = set_reader::open(line.index, set.reader, options); !opened.ok()) {
    report_open_failure(run, opened, line.index, *chosen);
    return 1;
  }
  set.tree = std::make_unique<mount_tree>(*set.reader);
  // Read-only whatever else is asked, and named after its index in mount
  // and df unless -o fsname= names it.
  if (fuse_opt_add_arg(&args, "-oro") != 0) throw std::bad_alloc();
  if (!line.has_fsname && fuse_opt_add_arg(&args, ("-ofsname=" + escaped_option(line.index)).c_str()) != 0) {
    throw std::bad_alloc();
  }
  if (!line.has_subtype &&
      fuse_opt_add_arg(&args, ("-osubtype=" + escaped_option(program_name(run.program))).c_str()) != 0) {
    throw std::bad_alloc();
  }
  const unsigned threads = line.has_max_threads ? opts.max_threads : default_serving_threads;
  return mount_and_serve(run, args, opts, threads, set, report);
}

}  // namespace

}  // namespace honmon::mount

int main(int argc, char** argv) {
  try {
    return honmon::mount::run(argc, argv);
  } catch (const std::bad_alloc&) {
    honmon::console().report(honmon::out_of_memory_line);
    return 1;
  }
}
