/*
 * Tells which byte ranges of a data file were not rescued. The constructor opens each given data
 * file to learn its identity, and unread_of looks for that identity first and for a mapfile in the
 * folder second. A given mapfile is compared with the map output in the constructor, one in the
 * folder when it is found.
 */
#include "salvage/rescue_maps.hpp"


namespace honmon {

namespace {

// A mapfile is a few lines for every bad area; a larger file is not one.
constexpr std::size_t most_map_bytes = std::size_t{16} << 20;

std::optional<std::string> whole_file(const platform::file& file) {
  const std::optional<std::uint64_t> size = file.size();
  // An unknown size is refused like one that is too large, before any memory is taken.
  if (!size || *size > most_map_bytes) return std::nullopt;
  std::string text(static_cast<std::size_t>(*size), '\0');
  if (file.read_at(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size()) != text.size()) return std::nullopt;
  return text;
}

}  // namespace

rescue_maps::rescue_maps(const std::vector<data_file_rescue_map>& given, const data_directory& directory,
                         std::optional<platform::file_identity> map_output)
    : directory_(directory), map_output_(map_output) {
  for (const data_file_rescue_map& map : given) {
    if (map_output_ && map.map_file.has_value()) {
      const platform::opened read = platform::open_for_reading(*map.map_file);
      overwrites_ = overwrites_ || (read.handle && read.handle.identity() == map_output_);
    }
    const platform::opened opened = platform::open_for_reading(map.data_file);
    const std::optional<platform::file_identity> identity = opened.handle ? opened.handle.identity() : std::nullopt;
    // Points at the caller's ranges, so `given` must outlive this object. A data file without an
    // identity is left out.
    if (identity) given_.push_back({*identity, &map.unread});
  }
}

std::optional<std::vector<byte_range>> rescue_maps::unread_of(const std::optional<platform::file_identity>& identity,
                                                              const std::string& path) const {
  for (const known_file& known : given_) {
    if (identity && known.identity == *identity) return *known.unread;
  }
  // NAME.map beside it, through the folder's handle.
  const std::vector<byte_range> none;
  if (!directory_.folder().is_open()) return none;
  // The length of the folder's part of a path; the rest is the name.
  const std::size_t name_from = path_in_directory(directory_.path(), "").size();
  if (path.size() <= name_from) return none;
  const platform::opened beside = directory_.folder().open_for_reading(path.substr(name_from) + ".map");
  if (!beside.handle) return none;
  if (map_output_ && beside.handle.identity() == map_output_) return std::nullopt;
  const std::optional<std::string> text = whole_file(beside.handle);
  if (!text) return none;
  // A malformed mapfile counts as none.
  return read_rescue_map(*text).value_or(none);
}

}  // namespace honmon
