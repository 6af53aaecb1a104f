// The C interface's conversions and decodings: the C++ calls behind
// adapters for the caller's callbacks.

#include <string>

#include "c/c_bridge.hpp"

namespace honmon::c_api {

namespace {

// Turns the C struct of function pointers into the observer that convert_set calls. The struct is
// copied, but whatever its context points to still belongs to the caller and must last until the
// conversion returns. Events that are not overridden here, such as listing_ended, keep the base
// class's answer.
class callback_observer final : public set_observer {
 public:
  explicit callback_observer(const honmon_observer& observer) : observer_(observer) {}

  bool entry_listed(unsigned number, const index_entry& entry) noexcept override {
    // A callback left null means "go on", as does a nonzero answer; zero becomes false, which ends
    // the listing with status::stopped.
    if (observer_.entry_listed == nullptr) return true;
    // This converted entry lives only for the call below, so a callback that wants it later has to
    // copy it.
    const honmon_entry shown = to_c(entry);
    return observer_.entry_listed(observer_.context, number, &shown) != 0;
  }
  bool data_file_opened(const std::string& path) noexcept override {
    return observer_.data_file_opened == nullptr || observer_.data_file_opened(observer_.context, path.c_str()) != 0;
  }

 private:
  honmon_observer observer_;
};

// Hands output to the caller's write function in the order it is produced. Only append is
// overridden, so beginning and finishing stay as the base class has them.
class callback_sink final : public output_sink {
 public:
  callback_sink(honmon_write_fn write, void* context) : write_(write), context_(context) {}
  bool append(std::span<const byte_span> pieces) override {
    for (const byte_span& piece : pieces) {
      // Empty pieces are skipped, so the callback is never asked to write 0 bytes: pieces of 10, 0
      // and 5 bytes make two calls. A zero answer ends the loop at once; the pieces before it have
      // already been delivered.
      if (!piece.empty() && write_(context_, piece.data(), piece.size()) == 0) return false;
    }
    return true;
  }

 private:
  honmon_write_fn write_;
  void* context_;
};

// Lets the decoder pull bytes at chosen offsets through the caller's function. The method is
// const, as data_source requires, yet the callback may still change what its context points to.
class callback_source final : public data_source {
 public:
  callback_source(honmon_read_fn read, void* context) : read_(read), context_(context) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    return read_(context_, offset, dst, size);
  }

 private:
  honmon_read_fn read_;
  void* context_;
};

// The outcomes that concern the output file.
bool concerns_output(status code) {
  // These statuses get the output path as their subject in honmon_convert_to_path. A new status
  // about the output has to be listed here as well, or C callers receive it without a path.
  switch (code) {
    case status::output_not_created:
    case status::output_in_use:
    case status::would_overwrite_input:
    case status::output_is_standard_output:
    case status::write_failed: return true;
    default: return false;
  }
}

outcome convert(const char* index_path, output_sink& sink, const honmon_options* options,
                const honmon_observer* observer) {
  // Without an observer convert_set gets its default, not an adapter with empty callbacks, so the
  // entries are not walked for listing at all. With one, the adapter on this stack frame outlives
  // the whole run.
  if (observer == nullptr) return convert_set(index_path, sink, options_from(options));
  callback_observer told(*observer);
  return convert_set(index_path, sink, options_from(options), &told);
}

}  // namespace

}  // namespace honmon::c_api

using namespace honmon;
using namespace honmon::c_api;

extern "C" {

honmon_status honmon_convert_to_path(const char* index_path, const char* output_path, const honmon_options* options,
                                     const honmon_observer* observer, honmon_outcome* out) {
  return guarded(out, [&] {
    // Tested before either pointer becomes a std::string: building one from null is undefined
    // behaviour, not an exception that guarded could turn into a status.
    if (index_path == nullptr || output_path == nullptr) return missing_argument();
    // As honmonconv does it, standard output's file included: a program
    // that prints while it converts must not print into its output.
    file_sink sink(output_path, {.refuse_standard_output = true});
    outcome result = convert(index_path, sink, options, observer);
    // (Standard output that writes into an input keeps its own subject.)
    if (concerns_output(result.code) && result.subject.empty()) {
      // convert_set sees only a sink and does not know its path; a failed begin, for example,
      // comes back with an empty subject. The path and the sink's reason are added here, while the
      // sink still exists.
      result.subject = output_path;
      result.reason = sink.reason();
    }
    return result;
  });
}

honmon_status honmon_convert_to_callback(const char* index_path, honmon_write_fn write, void* write_context,
                                         const honmon_options* options, const honmon_observer* observer,
                                         honmon_outcome* out) {
  return guarded(out, [&] {
    // Only the function is required. A null write_context is passed through to the callback
    // unchanged, since the callback may need none.
    if (index_path == nullptr || write == nullptr) return missing_argument();
    callback_sink sink(write, write_context);
    return convert(index_path, sink, options, observer);
  });
}

honmon_status honmon_decode_memory(const uint8_t* data, size_t size, honmon_write_fn write, void* write_context,
                                   const honmon_options* options, honmon_outcome* out) {
  return guarded(out, [&] {
    // Null data is accepted together with size 0, so an empty buffer reaches the decoder, which
    // decides its status; null with size 5 is refused here.
    if ((data == nullptr && size != 0) || write == nullptr) return missing_argument();
    const memory_source source(byte_span(data, size));
    callback_sink sink(write, write_context);
    return outcome{decode_data_file(source, sink, options_from(options)), {}, {}};
  });
}

honmon_status honmon_decode_callback(honmon_read_fn read, void* read_context, honmon_write_fn write,
                                     void* write_context, const honmon_options* options, honmon_outcome* out) {
  return guarded(out, [&] {
    if (read == nullptr || write == nullptr) return missing_argument();
    const callback_source source(read, read_context);
    callback_sink sink(write, write_context);
    // decode_data_file yields a bare status. No path is involved, so subject and reason stay
    // empty.
    return outcome{decode_data_file(source, sink, options_from(options)), {}, {}};
  });
}

}  // extern "C"
