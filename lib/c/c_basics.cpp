// The C interface's version, statuses, outcomes, options and stop flag.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "c/c_bridge.hpp"

// The C numbers are the C++ enumerators': one table of names serves both.
static_assert(HONMON_OK == static_cast<int>(honmon::status::ok));
static_assert(HONMON_STOPPED == static_cast<int>(honmon::status::stopped));
static_assert(HONMON_INDEX_NOT_OPENED == static_cast<int>(honmon::status::index_not_opened));
static_assert(HONMON_NOT_INDEX_FILE == static_cast<int>(honmon::status::not_index_file));
static_assert(HONMON_INDEX_CUT_SHORT == static_cast<int>(honmon::status::index_cut_short));
static_assert(HONMON_OUTPUT_NOT_CREATED == static_cast<int>(honmon::status::output_not_created));
static_assert(HONMON_OUTPUT_IN_USE == static_cast<int>(honmon::status::output_in_use));
static_assert(HONMON_WOULD_OVERWRITE_INPUT == static_cast<int>(honmon::status::would_overwrite_input));
static_assert(HONMON_OUTPUT_IS_STANDARD_OUTPUT == static_cast<int>(honmon::status::output_is_standard_output));
static_assert(HONMON_DATA_FILE_NOT_FOUND == static_cast<int>(honmon::status::data_file_not_found));
static_assert(HONMON_NOT_DATA_FILE == static_cast<int>(honmon::status::not_data_file));
static_assert(HONMON_DATA_FILE_CUT_SHORT == static_cast<int>(honmon::status::data_file_cut_short));
static_assert(HONMON_WRITE_FAILED == static_cast<int>(honmon::status::write_failed));
static_assert(HONMON_OUT_OF_MEMORY == static_cast<int>(honmon::status::out_of_memory));
static_assert(HONMON_INVALID_ARGUMENT == static_cast<int>(honmon::status::invalid_argument));
static_assert(HONMON_OUTPUT_LIMIT_REACHED == static_cast<int>(honmon::status::output_limit_reached));

// options_from hands out the address of this flag, so the handle must outlive every decoding that
// was given it.
struct honmon_stop {
  std::atomic<bool> requested{false};
};

namespace honmon::c_api {

// copy_text allocates and honmon_outcome_clear releases through this pair, so a text must be
// released by the partner of the function that allocated it.
outcome_text_memory outcome_texts{[](std::size_t size) { return std::malloc(size); }, [](void* text) { std::free(text); }};

namespace {

// A malloc'd copy that the caller frees with honmon_outcome_clear; NULL for
// nothing to say, or when memory ran out (the status still tells).
char* copy_text(const std::string& text) noexcept {
  if (text.empty()) return nullptr;
  char* copy = static_cast<char*>(outcome_texts.allocate(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Whether the caller's struct of `size` bytes reaches past a field.
constexpr bool holds(std::size_t size, std::size_t offset, std::size_t field_size) {
  return size >= offset + field_size;
}

}  // namespace

#define HONMON_HOLDS(options, field) holds((options)->size, offsetof(honmon_options, field), sizeof (options)->field)

// Starts from the C++ defaults and replaces only the fields that the caller's size covers, so a
// shorter struct, or a null one, leaves the rest at their defaults.
decode_options options_from(const honmon_options* options) {
  decode_options decoding;
  if (options == nullptr) return decoding;
  if (HONMON_HOLDS(options, workers)) decoding.workers = options->workers;
  if (HONMON_HOLDS(options, output_limit)) decoding.output_limit = options->output_limit;
  // The size test must come first: in a shorter struct, even reading the pointer would go past its
  // end.
  if (HONMON_HOLDS(options, stop) && options->stop != nullptr) decoding.stop = &options->stop->requested;
  return decoding;
}

// Keeps to the same size rule as options_from, but takes cache_bytes and does not carry the stop
// flag over.
reader_options reader_options_from(const honmon_options* options) {
  reader_options reading;
  if (options == nullptr) return reading;
  if (HONMON_HOLDS(options, workers)) reading.workers = options->workers;
  if (HONMON_HOLDS(options, cache_bytes)) reading.cache_bytes = options->cache_bytes;
  if (HONMON_HOLDS(options, output_limit)) reading.output_limit = options->output_limit;
  return reading;
}

honmon_entry to_c(const index_entry& entry) {
  // Zeroed first, since the name's copy below adds no terminator: it fills at most all but the
  // last byte, which stays null, and a longer name is cut.
  honmon_entry shown{};
  shown.start = entry.start;
  shown.end = entry.end;
  shown.length = entry.length;
  shown.kind = entry.kind;
  std::copy(entry.attributes.begin(), entry.attributes.end(), shown.attributes);
  std::memcpy(shown.name, entry.name.data(), std::min(entry.name.size(), sizeof shown.name - 1));
  return shown;
}

// The outcome must be zeroed or filled by an earlier call, because the pointers it holds are
// released first. With a null outcome the status is still returned, and the texts are dropped.
honmon_status report(const outcome& result, honmon_outcome* out) noexcept {
  if (out != nullptr) {
    // An outcome used again: what it held is the caller's no longer.
    honmon_outcome_clear(out);
    // Set only after the clearing, which resets the status to HONMON_OK.
    out->status = to_c(result.code);
    out->subject = copy_text(result.subject);
    out->reason = copy_text(result.reason);
  }
  return to_c(result.code);
}

}  // namespace honmon::c_api

extern "C" {

const char* honmon_status_name(honmon_status code) {
  // Checked before the cast, since a C caller can pass any number; the two bounds must stay the
  // lowest and highest status.
  if (code < HONMON_OK || code > HONMON_OUTPUT_LIMIT_REACHED) return "unknown";
  return honmon::status_name(static_cast<honmon::status>(code));
}

const char* honmon_version(void) { return honmon::version(); }

uint32_t honmon_version_number(void) { return HONMON_VERSION_NUMBER; }

// Leaves null pointers behind, so clearing the same outcome again releases nothing twice.
void honmon_outcome_clear(honmon_outcome* outcome) {
  if (outcome == nullptr) return;
  honmon::c_api::outcome_texts.release(outcome->subject);
  honmon::c_api::outcome_texts.release(outcome->reason);
  *outcome = honmon_outcome{HONMON_OK, nullptr, nullptr};
}

honmon_stop* honmon_stop_create(void) { return new (std::nothrow) honmon_stop; }

void honmon_stop_request(honmon_stop* stop) {
  // Relaxed is enough: the flag announces no other data, and the writer just polls it between
  // items.
  if (stop != nullptr) stop->requested.store(true, std::memory_order_relaxed);
}

void honmon_stop_destroy(honmon_stop* stop) { delete stop; }

// Returns the length without the terminator, even when the buffer is null or too small and nothing
// is written. A 12-character name needs a buffer of 13; with 12 it stays untouched. 0 means that
// memory ran out.
size_t honmon_entry_file_name(uint32_t number, const char* name, char* buffer, size_t buffer_size) {
  try {
    const std::string file_name = honmon::entry_file_name(number, name != nullptr ? name : "");
    if (buffer != nullptr && file_name.size() < buffer_size) {
      std::memcpy(buffer, file_name.c_str(), file_name.size() + 1);
    }
    return file_name.size();
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

honmon_options honmon_default_options(void) {
  honmon_options options{};
  // Without this the size would be 0, and every field set later would be ignored.
  options.size = sizeof options;
  // The zero from the braces would count as the caller's choice and replace the reader's default,
  // so that default is copied in.
  options.cache_bytes = honmon::reader_options{}.cache_bytes;
  return options;
}

}  // extern "C"
