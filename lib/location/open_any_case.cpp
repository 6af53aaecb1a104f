#include "location/open_any_case.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include <honmon/honmon.hpp>

#include "location/ascii_case.hpp"
#include "location/folder_of_path.hpp"
#include "location/paths.hpp"
#include "location/portable_names.hpp"

namespace honmon {

namespace {

using platform::failure_cause;

bool is_resource_failure(failure_cause cause) {
  return cause == failure_cause::no_resources || cause == failure_cause::no_memory;
}

// Of the failed attempts, the first that was refused says the most.
void keep_refusal(lookup& refused, lookup&& attempt) {
  if (attempt.cause == failure_cause::refused && refused.cause != failure_cause::refused) refused = std::move(attempt);
}

// Opens and lists through the directory's handle. A directory that did not
// open holds nothing, or fails every attempt the way its open failed (out of
// descriptors, say).
class folder_case_search final : public case_search_system {
 public:
  folder_case_search(const platform::folder& folder, failure_cause cause, int error)
      : folder_(folder), cause_(cause), error_(error) {}
  platform::opened open(const std::string& name) override {
    if (!folder_.is_open()) return {platform::file(), cause_, error_};
    return folder_.open_for_reading(name);
  }
  platform::listing list() override {
    if (!folder_.is_open()) return {{}, cause_ == failure_cause::refused ? failure_cause::absent : cause_};
    return folder_.list();
  }

 private:
  const platform::folder& folder_;
  failure_cause cause_;
  int error_;
};

// Whether a stored name would lead the lookup out of the directory, to a
// device, or (on Windows, which drops a trailing dot or space) to a file of
// another name. On POSIX only a "/" does.
bool is_refused(std::string_view name) {
  if (!platform::backslash_separates) return name.find('/') != std::string_view::npos;
  return !reads_back_everywhere(platform::name_in_utf8(name));
}

// Earlier in the search order first.
void sort_in_search_order(std::vector<std::string>& variants) {
  std::sort(variants.begin(), variants.end(), [](const std::string& a, const std::string& b) {
    return case_variant_number(a) < case_variant_number(b);
  });
}

}  // namespace

data_directory::data_directory(std::string path, case_search_system& system)
    : path_(std::move(path)), system_(system) {}

data_directory::data_directory(std::string path) : data_directory(path, open_directory(path)) {}

data_directory::data_directory(std::string path, platform::opened_folder opened)
    : path_(std::move(path)),
      folder_(std::move(opened.handle)),
      own_system_(std::make_unique<folder_case_search>(folder_, opened.cause, opened.error)),
      system_(*own_system_) {}

void data_directory::expect(const std::vector<std::string>& names) {
  for (const std::string& name : names) expected_[ascii_lower(name)];
  listed_.reset();
}

lookup data_directory::open_variant(const std::string& variant) {
  lookup found;
  found.path = path_in_directory(path_, variant);
  found.name = variant;
  platform::opened attempt = system_.open(variant);
  found.handle = std::move(attempt.handle);
  found.cause = attempt.cause;
  found.error = attempt.error;
  return found;
}

lookup data_directory::open_any_case(std::string_view name) {
  try {
    if (is_refused(name)) return {};
    const std::string folded = ascii_lower(name);
    if (const auto before = found_.find(folded); before != found_.end()) {
      lookup again = open_variant(before->second);
      if (again || is_resource_failure(again.cause)) return again;
      found_.erase(before);  // gone since: search afresh
    }
    // A name not found is not sought again in this run: in a directory
    // that cannot be listed, that search took up to 2^k attempts.
    if (const auto before = missing_.find(folded); before != missing_.end()) {
      lookup again;
      again.cause = before->second.cause;
      again.error = before->second.error;
      return again;
    }
    lookup found = search(name, folded);
    if (found) {
      found_[folded] = found.name;
    } else if (!is_resource_failure(found.cause)) {
      missing_.emplace(folded, not_found{found.cause, found.error});
    }
    return found;
  } catch (const std::bad_alloc&) {
    lookup failed;
    failed.cause = failure_cause::no_memory;
    return failed;
  }
}

lookup data_directory::search(std::string_view name, const std::string& folded) {
  const std::string upper = ascii_upper(name);
  // All upper case comes first in the search order, and on a file system
  // that ignores case it is the only attempt needed.
  lookup found = open_variant(upper);
  if (found || is_resource_failure(found.cause)) return found;

  if (!unlistable_ && (!listed_ || !listed_->count(folded))) {
    if (const failure_cause cause = take_listing(folded); is_resource_failure(cause)) {
      lookup failed;
      failed.cause = cause;  // the next name may find the resources back
      return failed;
    }
  }
  // A directory that can be entered but not listed: only trying every
  // variant can find the name.
  lookup rest = unlistable_ ? search_every_variant(upper) : search_listed(folded, upper);
  return rest || rest.cause != failure_cause::absent || found.cause != failure_cause::refused ? std::move(rest)
                                                                                              : std::move(found);
}


// Keeps the variants of the announced names and of `folded_name`, each in
// search order.
failure_cause data_directory::take_listing(const std::string& folded_name) {
  platform::listing listing = system_.list();
  if (is_resource_failure(listing.cause)) return listing.cause;
  if (listing.cause == failure_cause::refused) {
    unlistable_ = true;
    return listing.cause;
  }
  // A directory that is not there holds nothing: listing.names is empty.
  expected_[folded_name];
  names_by_folded_name names = expected_;
  std::string folded;
  for (std::string& entry : listing.names) {
    folded.assign(entry);
    for_each_single_byte(folded, [](char& c) { c = ascii_lower(c); });
    if (const auto wanted = names.find(folded); wanted != names.end()) wanted->second.push_back(std::move(entry));
  }
  for (auto& [name, variants] : names) sort_in_search_order(variants);
  listed_ = std::move(names);
  return failure_cause::none;
}

lookup data_directory::search_listed(const std::string& folded_name, const std::string& upper) {
  lookup refused;
  for (const std::string& candidate : listed_->at(folded_name)) {
    if (candidate == upper) continue;  // tried first
    lookup found = open_variant(candidate);
    if (found || is_resource_failure(found.cause)) return found;
    keep_refusal(refused, std::move(found));
  }
  return refused;
}

lookup data_directory::search_every_variant(std::string variant) {
  lookup refused;
  while (next_case_variant(variant)) {
    lookup found = open_variant(variant);
    if (found || is_resource_failure(found.cause)) return found;
    keep_refusal(refused, std::move(found));
  }
  return refused;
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
