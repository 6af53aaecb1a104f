#include "location/open_any_case.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "location/ascii_case.hpp"

namespace honmon {

namespace {

using platform::failure_cause;

bool is_resource_failure(failure_cause cause) {
  return cause == failure_cause::no_resources || cause == failure_cause::no_memory;
}

class platform_case_search final : public case_search_system {
 public:
  platform::opened open(const std::string& path) override { return platform::open_for_reading(path); }
  platform::listing list(const std::string& directory) override { return platform::list_directory(directory); }
};

// The entries that equal `name` but for ASCII letter case, in search order.
std::vector<std::string> variants_present(const std::vector<std::string>& names, std::string_view name) {
  std::vector<std::string> variants;
  for (const std::string& entry : names) {
    if (equal_ignoring_ascii_case(entry, name)) variants.push_back(entry);
  }
  std::sort(variants.begin(), variants.end(), [](const std::string& a, const std::string& b) {
    return case_variant_number(a) < case_variant_number(b);
  });
  return variants;
}

}  // namespace

case_search_system& system_case_search() {
  static platform_case_search system;
  return system;
}

data_directory::data_directory(std::string path, case_search_system& system)
    : path_(std::move(path)), system_(system) {}

lookup data_directory::open_variant(const std::string& variant) {
  lookup found;
  found.path = path_ + "/" + variant;
  platform::opened attempt = system_.open(found.path);
  found.handle = std::move(attempt.handle);
  found.cause = attempt.cause;
  return found;
}

lookup data_directory::open_any_case(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return {};
  try {
    const std::string upper = ascii_upper(name);
    // All upper case comes first in the search order, and on a file system
    // that ignores case it is the only attempt needed.
    lookup found = open_variant(upper);
    if (found || is_resource_failure(found.cause)) return found;

    if (!listing_) listing_ = system_.list(path_);
    if (listing_->cause == failure_cause::none) return search_listed(name, upper);
    if (is_resource_failure(listing_->cause)) {
      lookup failed;
      failed.cause = listing_->cause;
      listing_.reset();  // the next name may find the resources back
      return failed;
    }
    // A directory that can be entered but not listed: only trying every
    // variant can find the name.
    return search_every_variant(upper);
  } catch (const std::bad_alloc&) {
    lookup failed;
    failed.cause = failure_cause::no_memory;
    return failed;
  }
}

lookup data_directory::search_listed(std::string_view name, const std::string& upper) {
  for (const std::string& candidate : variants_present(listing_->names, name)) {
    if (candidate == upper) continue;  // tried first
    lookup found = open_variant(candidate);
    if (found || is_resource_failure(found.cause)) return found;
  }
  return {};
}

lookup data_directory::search_every_variant(std::string variant) {
  while (next_case_variant(variant)) {
    lookup found = open_variant(variant);
    if (found || is_resource_failure(found.cause)) return found;
  }
  return {};
}

lookup open_any_case(std::string_view directory, std::string_view name) {
  try {
    data_directory in(std::string{directory});
    return in.open_any_case(name);
  } catch (const std::bad_alloc&) {
    lookup failed;
    failed.cause = failure_cause::no_memory;
    return failed;
  }
}

}  // namespace honmon
