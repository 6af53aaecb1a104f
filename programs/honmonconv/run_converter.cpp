#include "run_converter.hpp"

#include "console.hpp"
#include <honmon/honmon.hpp>

#include <atomic>
#include <new>
#include <string>

#include "memory_reserve.hpp"
#include "messages.hpp"
#include "progress.hpp"

namespace honmon {

namespace {

// Prints the listing and the opening lines as the library reports them, and
// stops the run when standard output cannot take them, or when memory for a
// line runs out. The listing is gathered and written at its end, in one
// write (two past listing_chunk bytes), still before the output is emptied;
// each opening line goes out at once, at its point between the output's
// writes.
class console_observer final : public set_observer {
 public:
  explicit console_observer(console& out) : out_(out) {}
  bool entry_listed(unsigned number, const index_entry& entry) noexcept override {
    try {
      listing_ += listing_line(number, shown(entry.name, out_.output_is_terminal()));
    } catch (const std::bad_alloc&) {
      ran_out_of_memory_ = true;
      return false;
    }
    return listing_.size() < listing_chunk || write_listing();
  }
  bool listing_ended() noexcept override { return write_listing(); }
  bool data_file_opened(const std::string& path) noexcept override {
    return print([&] { return opening_line(shown(path, out_.output_is_terminal())); });
  }
  // What is gathered of a listing that stopped early goes out before the
  // run's message.
  void finish() noexcept { (void)write_listing(); }
  // Why the run was stopped: memory ran out, not the standard output.
  bool ran_out_of_memory() const { return ran_out_of_memory_; }

 private:
  static constexpr std::size_t listing_chunk = 64 * 1024;

  bool write_listing() noexcept {
    if (listing_.empty()) return true;
    const bool written = out_.print(listing_);
    listing_.clear();
    return written;
  }
  template <typename Line>
  bool print(Line line) {
    try {
      return out_.print(line());
    } catch (const std::bad_alloc&) {
      ran_out_of_memory_ = true;
      return false;
    }
  }
  console& out_;
  std::string listing_;
  bool ran_out_of_memory_ = false;
};

failure convert(const std::string& index_path, const std::string& output_path, console& out) {
  console_observer observer(out);
  // The listing goes to standard output while the conversion runs: the
  // output must not be the file or the pipe standard output writes to.
  file_sink sink(output_path, {.refuse_standard_output = true});
  decode_progress counters;
  decode_options options;
  options.progress = &counters;
  outcome result;
  {
    // The data files' bytes read, of all of them: the disc is what is slow.
    // Gone, and its line erased, before the run's message.
    const progress shown(out, counters.data_bytes, counters.data_read);
    result = convert_set(index_path, sink, options, &observer);
  }
  observer.finish();
  if (result.code == status::stopped && observer.ran_out_of_memory()) return fail(failure_kind::no_memory);
  return failure_of(result, output_path);
}

}  // namespace

int run_converter(int argc, char** argv) {
  console out;
  out.end_on_interrupt(failure_message(fail(failure_kind::interrupted)));
  const memory_reserve reserve;
  if (!reserve.held()) {
    out.report(out_of_memory_line);
    return 1;
  }
  try {
    const std::string program = argc > 0 && argv[0] ? argv[0] : std::string(default_program_name);
    if (argc < 3) {
      out.report(failure_message(fail(failure_kind::usage, shown(program, out.error_is_terminal()))));
      return 1;
    }
    if (failure f = convert(argv[1], argv[2], out)) {
      f.subject = shown(f.subject, out.error_is_terminal());
      out.report(failure_message(f));
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    out.report(out_of_memory_line);
    return 1;
  }
}

}  // namespace honmon
