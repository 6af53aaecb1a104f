// The whole conversion into a file while the platform's file calls
// misbehave as a system may let them: short counts and interruptions must
// change nothing, failures must end the run with the right status.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

#include "content/dictionary_text.hpp"
#include "platform/file_faults.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using platform::file_call;
using platform::file_fault;

// `fault` for `uses` uses of `call` after the first `spared`, and none for
// any other.
class fault_plan final : public platform::file_fault_plan {
 public:
  fault_plan(file_call call, file_fault fault, unsigned spared, unsigned uses)
      : call_(call), fault_(fault), spared_(spared), uses_(uses) {
    platform::install_file_faults(this);
  }
  ~fault_plan() { platform::install_file_faults(nullptr); }
  fault_plan(const fault_plan&) = delete;
  fault_plan& operator=(const fault_plan&) = delete;

  file_fault next(file_call call) noexcept override {
    if (call != call_) return file_fault::none;
    const unsigned use = used_.fetch_add(1);
    return use >= spared_ && use - spared_ < uses_ ? fault_ : file_fault::none;
  }
  bool reached() const { return used_.load() > spared_; }

 private:
  file_call call_;
  file_fault fault_;
  unsigned spared_;
  unsigned uses_;
  std::atomic<unsigned> used_{0};
};

struct fault_case {
  const char* what;
  file_call call;
  file_fault fault;
  unsigned spared;
  unsigned uses;
  status expected;
};

TEST(FileFaults, TheConversionCopesWithEveryKindOfFileCall) {
  // Interruptions do not exist on Windows: there they are no fault at all.
  const fault_case cases[] = {
      {"short reads of the index", file_call::read, file_fault::short_count, 0, 8, status::ok},
      {"interrupted reads of the index", file_call::read, file_fault::interrupted, 0, 8, status::ok},
      {"a failed read of the index header", file_call::read, file_fault::failed, 0, 1, status::index_cut_short},
      {"a failed read of its records", file_call::read, file_fault::failed, 1, 1, status::index_cut_short},
      {"interrupted reads of the data files", file_call::read_at, file_fault::interrupted, 0, 8, status::ok},
      {"a failed read inside a data file", file_call::read_at, file_fault::failed, 1, 1,
       status::data_file_cut_short},
      {"short writes", file_call::write, file_fault::short_count, 0, 20, status::ok},
      {"interrupted writes", file_call::write, file_fault::interrupted, 0, 20, status::ok},
      {"a failed write of the page", file_call::write, file_fault::failed, 0, 1, status::write_failed},
      {"a failed write of the data", file_call::write, file_fault::failed, 1, 1, status::write_failed},
      {"a failed close of the output", file_call::close, file_fault::failed, 0, 1, status::write_failed},
  };
  testing::temp_dir dir;
  std::vector<index_record> records;
  std::vector<std::uint8_t> expected;
  for (const char* name : {"A", "B", "C"}) {
    // Each file takes several reads, even through a 1 MiB window.
    const auto content = dictionary_text(static_cast<std::uint64_t>(name[0]), 4'000'000);
    testing::write_file(dir / name, encode_data_file(content, 4096));
    index_record record;
    record.start = 1;
    record.name = name;
    records.push_back(record);
  }
  testing::write_file(dir / "x.idx", assemble_index(records));
  {
    memory_sink whole;
    ASSERT_TRUE(convert_set(dir / "x.idx", whole).ok());
    expected = whole.bytes();
  }
  for (const fault_case& c : cases) {
    std::filesystem::remove(dir / "out");
    file_sink sink(dir / "out");
    outcome result;
    {
      // One worker: the uses of each call come in one order.
      fault_plan plan(c.call, c.fault, c.spared, c.uses);
      result = convert_set(dir / "x.idx", sink, {1});
      EXPECT_TRUE(plan.reached()) << c.what;
    }
    EXPECT_EQ(status_name(result.code), std::string(status_name(c.expected))) << c.what;
    if (c.expected == status::ok) {
      EXPECT_TRUE(testing::read_file(dir / "out") == expected) << c.what;
    }
  }
}

}  // namespace
}  // namespace honmon
