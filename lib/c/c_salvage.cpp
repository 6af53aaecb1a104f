// The C interface's salvage: salvage_set into a file, the map kept for the
// caller and, when asked, written as a GNU ddrescue mapfile.

#include <honmon/salvage.hpp>

#include <memory>
#include <string>

#include "c/c_bridge.hpp"

struct honmon_salvage_map {
  honmon::salvage_map map;
};

namespace honmon::c_api {

namespace {

// The caller gets the map only when everything succeeds. On any early return `kept` frees it and
// `*result` is left alone, even when the salvage itself went well and only the mapfile could not
// be written.
outcome salvage_to_path(const char* index_path, const char* output_path, const char* map_path, unsigned retries,
                        honmon_salvage_map** result) {
  auto kept = std::make_unique<honmon_salvage_map>();
  file_sink output(output_path);
  std::unique_ptr<file_sink> map_file;
  salvage_options options;
  options.retries = retries;
  if (map_path != nullptr) {
    map_file = std::make_unique<file_sink>(map_path);
    // The options hold a bare pointer; `map_file` keeps ownership and has to outlive the
    // salvage_set call.
    options.map_file = map_file.get();
  }
  outcome salvaged = salvage_set(index_path, output, kept->map, options);
  if (!salvaged.ok()) {
    // An outcome that already names its subject keeps it; one without is put down to the output.
    if (salvaged.subject.empty()) salvaged.subject = output_path;
    return salvaged;
  }
  if (map_file) {
    const std::string text = rescue_map_text(
        kept->map, {std::string("Mapfile. Created by libhonmon ") + version(), std::string("Set: ") + index_path});
    // The piece only points into `text`, so the string must stay alive and unchanged until the
    // append has returned.
    const byte_span piece(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (map_file->begin() != status::ok) return {status::output_not_created, map_path, map_file->reason()};
    // A failed append skips finish, and either failure is reported with the sink's own reason.
    if (!map_file->append(std::span(&piece, 1)) || map_file->finish() != status::ok) {
      return {status::write_failed, map_path, map_file->reason()};
    }
  }
  *result = kept.release();
  return {};
}

}  // namespace

}  // namespace honmon::c_api

using namespace honmon;
using namespace honmon::c_api;

extern "C" {

// A C caller can pass any integer as the enum, so the range is checked before the cast. The cast
// relies on both enums numbering their causes alike.
const char* honmon_loss_cause_name(honmon_loss_cause cause) {
  if (cause < HONMON_LOSS_UNREADABLE || cause > HONMON_LOSS_UNPLACED) return "unknown";
  return loss_cause_name(static_cast<loss_cause>(cause));
}

honmon_status honmon_salvage_to_path(const char* index_path, const char* output_path, const char* map_path,
                                     unsigned retries, honmon_salvage_map** map, honmon_outcome* out) {
  return guarded(out, [&] {
    // Cleared before the arguments are checked, so that after any failure the caller holds null,
    // which honmon_salvage_map_close accepts. A null `map_path` is no error: it means that no
    // mapfile is written.
    if (map != nullptr) *map = nullptr;
    if (index_path == nullptr || output_path == nullptr || map == nullptr) return missing_argument();
    return salvage_to_path(index_path, output_path, map_path, retries, map);
  });
}

uint64_t honmon_salvage_map_size(const honmon_salvage_map* map) { return map != nullptr ? map->map.size : 0; }

size_t honmon_salvage_map_lost_count(const honmon_salvage_map* map) { return map != nullptr ? map->map.lost.size() : 0; }

uint64_t honmon_salvage_map_lost_bytes(const honmon_salvage_map* map) {
  return map != nullptr ? map->map.lost_bytes() : 0;
}

// `number` counts from 0: with three lost ranges, 0 to 2 fill `range` and give 1, while 3 gives 0
// and leaves `range` untouched.
int honmon_salvage_map_lost_range(const honmon_salvage_map* map, size_t number, honmon_lost_range* range) {
  if (map == nullptr || range == nullptr || number >= map->map.lost.size()) return 0;
  const lost_range& lost = map->map.lost[number];
  *range = {lost.begin, lost.end, static_cast<honmon_loss_cause>(lost.cause), static_cast<uint32_t>(lost.entry)};
  return 1;
}

void honmon_salvage_map_close(honmon_salvage_map* map) { delete map; }

}  // extern "C"
