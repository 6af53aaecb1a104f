// One data file on its own: a set of one file that needs no finding.

#include <honmon/honmon.hpp>

#include <new>

#include "batch/decode_set.hpp"

namespace honmon {

namespace {

// Lends the caller's source, which the decoding must not own.
class borrowed_source final : public data_source {
 public:
  explicit borrowed_source(const data_source& source) : source_(source) {}
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const override {
    return source_.read_at(offset, dst, size);
  }

 private:
  const data_source& source_;
};

class single_file final : public data_file_opener {
 public:
  explicit single_file(const data_source& source) : source_(source) {}
  opened open(std::size_t) override {
    opened file;
    file.source = std::make_unique<borrowed_source>(source_);
    return file;
  }

 private:
  const data_source& source_;
};

}  // namespace

status decode_data_file(const data_source& source, output_sink& output, const decode_options& options) noexcept {
  try {
    single_file opener(source);
    return decode_set(opener, 1, output, options, nullptr).code;
  } catch (const std::bad_alloc&) {
    return status::out_of_memory;
  }
}

}  // namespace honmon
