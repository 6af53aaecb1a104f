// The C interface against the C++ one it wraps: the same bytes, the same
// statuses, and what each failure concerns, with the system's reason.

#include <gtest/gtest.h>

#include <honmon/honmon.h>
#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "c/c_bridge.hpp"
#include "c_header_check.h"
#include "content/dictionary_text.hpp"
#include "platform/file_faults.hpp"
#include "support/temp_dir.hpp"

namespace honmon {
namespace {

using bytes = std::vector<std::uint8_t>;

// Appends what it is handed to the byte vector behind `context`, so a conversion may deliver its
// output in pieces of whatever length and the test still sees one sequence. Because it appends, a
// vector used for two conversions holds both outputs unless it is cleared between them. The
// returned 1 tells the library to go on.
extern "C" int collect(void* context, const std::uint8_t* data, std::size_t size) {
  auto& into = *static_cast<bytes*>(context);
  into.insert(into.end(), data, data + size);
  return 1;
}

// The opposite of collect(): the returned 0 rejects the first piece offered, which the conversion
// reports as HONMON_WRITE_FAILED. It ignores its context, so NULL can be passed with it.
extern "C" int refuse(void*, const std::uint8_t*, std::size_t) { return 0; }

// Serves the library's positioned reads from a byte vector by wrapping it in a memory_source for
// the length of one call. The vector behind `context` has to stay alive and unchanged until the
// decoding returns.
extern "C" std::size_t read_memory(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
  return memory_source(*static_cast<const bytes*>(context)).read_at(offset, dst, size);
}

// What the two observer callbacks below record, in the order they are called. Entry texts begin
// with the entry's number, as in "0 WORDS.DAT live", so a test checks numbering, name and liveness
// in one comparison.
struct told {
  std::vector<std::string> entries;  // "NAME live" or "NAME"
  std::vector<std::string> openings;
  // The default is out of reach, so the observer lets the conversion run to its end unless a test
  // lowers it.
  std::size_t stop_after_entries = SIZE_MAX;
};

// Records the entry first and compares afterwards, so the entry that reaches the limit is itself
// in the list. With a limit of 2, the first call returns 1 (1 < 2) and the second returns 0 (2 < 2
// is false), leaving two entries recorded.
extern "C" int entry_listed(void* context, unsigned number, const honmon_entry* entry) {
  auto& what = *static_cast<told*>(context);
  what.entries.push_back(std::to_string(number) + " " + entry->name + (HONMON_ENTRY_IS_LIVE(entry) ? " live" : ""));
  return what.entries.size() < what.stop_after_entries;
}

// Keeps just the file name, since the directory is a temporary one. Both kinds of separator are
// looked for; when there is none, find_last_of() gives npos, npos + 1 wraps to 0, and the whole
// path is kept.
extern "C" int data_file_opened(void* context, const char* path) {
  const std::string name(path);
  static_cast<told*>(context)->openings.push_back(name.substr(name.find_last_of("/\\") + 1));
  return 1;
}

// An outcome that frees itself.
struct c_outcome : honmon_outcome {
  // Starts with null strings, because the library frees what an outcome already holds when it
  // fills it again; uninitialized pointers would be freed as if they were strings.
  c_outcome() : honmon_outcome{HONMON_OK, nullptr, nullptr} {}
  ~c_outcome() { honmon_outcome_clear(this); }
  // A copy would hold the same two pointers, and both destructors would then free them.
  c_outcome(const c_outcome&) = delete;
  c_outcome& operator=(const c_outcome&) = delete;
  std::string subject_text() const { return subject ? subject : "(none)"; }
  // An empty string counts as no reason, so a test that expects one needs actual text.
  bool has_reason() const { return reason != nullptr && reason[0] != '\0'; }
};

// Builds a small set on disk for the tests that use it. Construction writes the data files and
// then the index that names them; the tests compare the C calls with cpp_conversion() or with the
// encoded files kept in `data_files`.
class CInterface : public ::testing::Test {
 protected:
  // Two live files of several batches each, and an entry that is not live.
  CInterface() {
    const std::vector<std::string> names = {"WORDS.DAT", "GONE.DAT", "MORE.DAT"};
    std::vector<index_record> records;
    for (std::size_t i = 0; i < names.size(); ++i) {
      index_record record;
      // A start of 0 is what makes GONE.DAT an entry that is not live; the other two get 1.
      record.start = i == 1 ? 0 : 1;
      record.name = names[i];
      records.push_back(record);
      // The record is already in the list at this point, so the index still has three entries
      // while GONE.DAT gets no file. It also means `data_files` has two elements: [0] is WORDS.DAT
      // and [1] is MORE.DAT, though MORE.DAT is entry 2.
      if (i == 1) continue;
      // The first argument differs per file (7 for WORDS.DAT, 9 for MORE.DAT), and tests that need
      // the plain content call dictionary_text() again with the same pair. At 4096 bytes a block,
      // 2,500,000 bytes make 610 full blocks and a last one of 1440.
      data_files.push_back(encode_data_file(dictionary_text(7 + i, 2'500'000), 4096));
      testing::write_file(dir / names[i], data_files.back());
    }
    testing::write_file(index, assemble_index(records));
  }

  // The reference result the C calls are measured against. It checks with EXPECT rather than
  // ASSERT because a fatal assertion returns without a value, which a function returning bytes
  // cannot do.
  bytes cpp_conversion() const {
    memory_sink sink;
    EXPECT_TRUE(convert_set(index, sink).ok());
    return sink.bytes();
  }

  // Declared before `index`, whose initializer uses it; members are initialized in the order of
  // their declaration.
  testing::temp_dir dir;
  const std::string index = dir / "dict.idx";
  std::vector<bytes> data_files;
};

// Runs the conversion with one worker and with four, because the number of workers must not show
// in the output or in what the observer is told.
TEST_F(CInterface, ConvertsIntoACallbackAndIntoAPathAsTheCppCallDoes) {
  const bytes expected = cpp_conversion();
  for (const std::uint32_t workers : {1u, 4u}) {
    honmon_options options = honmon_default_options();
    options.workers = workers;
    // Fresh in each round, as the callbacks append to its lists.
    told what;
    const honmon_observer observer{&what, entry_listed, data_file_opened};
    bytes output;
    ASSERT_EQ(honmon_convert_to_callback(index.c_str(), collect, &output, &options, &observer, nullptr), HONMON_OK);
    EXPECT_EQ(output, expected) << workers << " workers";
    // The entry that is not live is announced too, but it is missing from the openings checked
    // next.
    EXPECT_EQ(what.entries, (std::vector<std::string>{"0 WORDS.DAT live", "1 GONE.DAT", "2 MORE.DAT live"}));
    EXPECT_EQ(what.openings, (std::vector<std::string>{"WORDS.DAT", "MORE.DAT"}));

    // The second round writes to the same path, so an output that was appended to rather than
    // replaced would fail the comparison.
    const std::string path = dir / "out.bin";
    ASSERT_EQ(honmon_convert_to_path(index.c_str(), path.c_str(), &options, nullptr, nullptr), HONMON_OK);
    EXPECT_EQ(testing::read_file(path), expected) << workers << " workers";
  }
}

// Stopping while the entries are being listed ends the conversion before a byte is delivered,
// hence the empty output. The observer's second callback is null here, which the interface
// accepts, as it does null options.
TEST_F(CInterface, AnObserverThatReturnsZeroStopsTheConversion) {
  told what;
  what.stop_after_entries = 2;
  const honmon_observer observer{&what, entry_listed, nullptr};
  bytes output;
  EXPECT_EQ(honmon_convert_to_callback(index.c_str(), collect, &output, nullptr, &observer, nullptr), HONMON_STOPPED);
  EXPECT_EQ(what.entries.size(), 2u);
  EXPECT_TRUE(output.empty());
}

TEST_F(CInterface, EachFailureSaysWhatItConcernsAndTheSystemsReason) {
  testing::write_file(dir / "lost.idx", assemble_index({index_record{0, 1, 0, {}, "LOST.DAT"}}));
  // A name that is there, but as a directory: the system's reason says so.
  testing::write_file(dir / "folder.idx", assemble_index({index_record{0, 1, 0, {}, "FOLDER.DAT"}}));
  // The name matches, but a candidate that opens as a directory is turned down by open_any_case(),
  // so the file counts as not found. LOST.DAT fails with the same status but without a reason,
  // since nothing by that name exists.
  std::filesystem::create_directory(dir.path() / "FOLDER.DAT");
  const std::string missing_index = dir / "none.idx";
  const std::string into_a_missing_directory = dir / "no/such/dir/out.bin";
  const std::string data_file = dir / "WORDS.DAT";
  struct failure_case {
    std::string index;
    std::string output;  // "" for a callback that refuses every byte
    honmon_status status;
    std::string subject;  // "(none)" for NULL
    bool reason;
  };
  // The subject is whatever the caller needs to look at: a path for the index or the output, but
  // the name stored in the index for a data file that was not found. The refusing callback has
  // neither a path nor a system error behind it, so its case expects no subject and no reason.
  const std::vector<failure_case> cases = {
      {missing_index, dir / "out.bin", HONMON_INDEX_NOT_OPENED, missing_index, true},
      {index, into_a_missing_directory, HONMON_OUTPUT_NOT_CREATED, into_a_missing_directory, true},
      {index, data_file, HONMON_WOULD_OVERWRITE_INPUT, data_file, false},
      {index, index, HONMON_WOULD_OVERWRITE_INPUT, index, false},
      {dir / "lost.idx", dir / "out.bin", HONMON_DATA_FILE_NOT_FOUND, "LOST.DAT", false},
      {dir / "folder.idx", dir / "out.bin", HONMON_DATA_FILE_NOT_FOUND, "FOLDER.DAT", true},
      {index, "", HONMON_WRITE_FAILED, "(none)", false},
  };
  // A new outcome for each case keeps the strings of one failure from passing as those of the
  // next. The status is checked both as returned and as stored in the outcome, which must agree.
  for (const failure_case& expected : cases) {
    c_outcome result;
    const honmon_status status =
        expected.output.empty()
            ? honmon_convert_to_callback(expected.index.c_str(), refuse, nullptr, nullptr, nullptr, &result)
            : honmon_convert_to_path(expected.index.c_str(), expected.output.c_str(), nullptr, nullptr, &result);
    EXPECT_EQ(status, expected.status) << honmon_status_name(status) << " for " << expected.output;
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.subject_text(), expected.subject) << honmon_status_name(status);
    EXPECT_EQ(result.has_reason(), expected.reason) << honmon_status_name(status) << ": "
                                                    << (result.reason ? result.reason : "");
  }
  // Two of the cases name an input as the output. The refusal has to come before the file is
  // opened for writing, or WORDS.DAT would be truncated by now.
  EXPECT_EQ(testing::read_file(data_file), data_files[0]);
}

TEST_F(CInterface, DecodesOneFileFromMemoryAndFromACallbackInWholeBlocks) {
  // The same arguments the fixture used for WORDS.DAT, so this is the text that data_files[0] must
  // decode to.
  const bytes content = dictionary_text(7, 2'500'000);
  honmon_options options = honmon_default_options();
  options.workers = 4;
  bytes from_memory;
  ASSERT_EQ(honmon_decode_memory(data_files[0].data(), data_files[0].size(), collect, &from_memory, &options, nullptr),
            HONMON_OK);
  EXPECT_EQ(from_memory, content);
  bytes from_callback;
  ASSERT_EQ(honmon_decode_callback(read_memory, &data_files[0], collect, &from_callback, &options, nullptr), HONMON_OK);
  EXPECT_EQ(from_callback, content);

  // Cut inside its blocks: the blocks before the cut, whole, and no more.
  const bytes cut(data_files[0].begin(), data_files[0].end() - 1000);
  // With four workers, blocks past the damage may already be decoded when it is found. What
  // reaches the callback must nevertheless be an unbroken beginning of the content.
  bytes partial;
  c_outcome result;
  EXPECT_EQ(honmon_decode_memory(cut.data(), cut.size(), collect, &partial, &options, &result),
            HONMON_DATA_FILE_CUT_SHORT);
  // Fatal, because std::equal() below reads as many bytes of `content` as `partial` holds and
  // would run past its end if `partial` were longer.
  ASSERT_LT(partial.size(), content.size());
  // The last block of the full content has just 1440 bytes, so a multiple of 4096 also shows that
  // neither it nor a piece of another block was delivered.
  EXPECT_EQ(partial.size() % 4096, 0u);
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), content.begin()));

  const std::uint8_t not_data[] = "SSEDINFO and more";
  // `partial` still holds the bytes of the cut decoding; only the status matters here.
  EXPECT_EQ(honmon_decode_memory(not_data, sizeof not_data, collect, &partial, nullptr, nullptr), HONMON_NOT_DATA_FILE);
}

// Checks that the reader's view of the set agrees with a full conversion: its size, its entries,
// the range each live entry takes, and the bytes at chosen offsets.
TEST_F(CInterface, TheReaderGivesTheSizeTheEntriesTheirRangesAndAnyRangeOfTheConversion) {
  const bytes expected = cpp_conversion();
  honmon_options options = honmon_default_options();
  // 65,536 bytes, room for at most 16 blocks of 4096, far less than the conversion, so the reader
  // cannot depend on keeping everything.
  options.cache_bytes = 1 << 16;
  honmon_reader* reader = nullptr;
  ASSERT_EQ(honmon_reader_open(index.c_str(), &options, &reader, nullptr), HONMON_OK);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(honmon_reader_size(reader), expected.size());

  ASSERT_EQ(honmon_reader_entry_count(reader), 3u);
  honmon_entry entry{};
  ASSERT_EQ(honmon_reader_entry(reader, 2, &entry), 1);
  EXPECT_STREQ(entry.name, "MORE.DAT");
  EXPECT_EQ(honmon_reader_entry(reader, 3, &entry), 0);
  ASSERT_EQ(honmon_reader_live_count(reader), 2u);
  honmon_range first{}, second{};
  ASSERT_EQ(honmon_reader_live_range(reader, 0, &first), 1);
  ASSERT_EQ(honmon_reader_live_range(reader, 1, &second), 1);
  // The refused call is given `second`, which the assertions below still read, so they also
  // require that a failure leaves the caller's range as it was.
  EXPECT_EQ(honmon_reader_live_range(reader, 2, &second), 0);
  EXPECT_EQ(first.entry, 0u);
  // Live ranges are numbered among the live entries, while `entry` is the number in the index:
  // live range 1 belongs to entry 2, because GONE.DAT lies between them.
  EXPECT_EQ(second.entry, 2u);
  EXPECT_EQ(second.begin, first.end);
  EXPECT_EQ(second.end, expected.size());
  EXPECT_EQ(first.end - first.begin, 2'500'000u);

  // Within the page, across the two entries, and past the end.
  const std::pair<std::uint64_t, std::size_t> reads[] = {
      {0, 100}, {first.end - 5000, 10'000}, {expected.size() - 10, 100}, {expected.size() + 10, 100}};
  // A read that passes the end is a short read, not an error: 100 bytes asked for 10 before the
  // end give 10, and an offset 10 past the end gives 0, both with HONMON_OK. The second read takes
  // 5000 bytes from either side of the border between the entries.
  for (const auto& [offset, size] : reads) {
    bytes buffer(size);
    // Set to a value none of these reads can give, so a count the call fails to store is noticed.
    std::size_t got = 99;
    ASSERT_EQ(honmon_reader_read_at(reader, offset, buffer.data(), size, &got, nullptr), HONMON_OK) << offset;
    const std::size_t available = offset < expected.size() ? std::min<std::size_t>(size, expected.size() - offset) : 0;
    ASSERT_EQ(got, available) << offset;
    // The offset is clamped to the size because even an empty comparison needs a valid iterator,
    // and the last read starts beyond the end of `expected`.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                           expected.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, expected.size()))))
        << offset;
  }
  honmon_reader_close(reader);

  honmon_index* listed = nullptr;
  ASSERT_EQ(honmon_index_read(index.c_str(), &listed, nullptr), HONMON_OK);
  EXPECT_EQ(honmon_index_entry_count(listed), 3u);
  EXPECT_EQ(honmon_index_live_count(listed), 2u);
  ASSERT_EQ(honmon_index_entry(listed, 1, &entry), 1);
  EXPECT_STREQ(entry.name, "GONE.DAT");
  EXPECT_FALSE(HONMON_ENTRY_IS_LIVE(&entry));
  honmon_index_close(listed);
}

TEST_F(CInterface, AReaderOfASetThatCannotConvertDoesNotOpenAndSaysWhy) {
  testing::write_file(dir / "lost.idx", assemble_index({index_record{0, 1, 0, {}, "LOST.DAT"}}));
  // On failure the call must store NULL, so that a caller who tests or closes the pointer does not
  // act on a leftover value.
  auto* reader = reinterpret_cast<honmon_reader*>(std::uintptr_t{64});  // any value: it must be reset
  c_outcome result;
  EXPECT_EQ(honmon_reader_open((dir / "lost.idx").c_str(), nullptr, &reader, &result), HONMON_DATA_FILE_NOT_FOUND);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(result.subject_text(), "LOST.DAT");

  honmon_index* listed = nullptr;
  c_outcome missing;
  EXPECT_EQ(honmon_index_read((dir / "none.idx").c_str(), &listed, &missing), HONMON_INDEX_NOT_OPENED);
  EXPECT_EQ(listed, nullptr);
  EXPECT_EQ(missing.subject_text(), dir / "none.idx");
  EXPECT_TRUE(missing.has_reason());
}

TEST_F(CInterface, NullArgumentsAreRefusedAndNamesAndVersionAgreeWithCpp) {
  c_outcome result;
  // The outcome is optional even for this failure: the first call passes one and the next passes
  // NULL.
  EXPECT_EQ(honmon_convert_to_path(nullptr, "x", nullptr, nullptr, &result), HONMON_INVALID_ARGUMENT);
  EXPECT_EQ(honmon_convert_to_path(index.c_str(), nullptr, nullptr, nullptr, nullptr), HONMON_INVALID_ARGUMENT);
  EXPECT_EQ(honmon_convert_to_callback(index.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
            HONMON_INVALID_ARGUMENT);
  EXPECT_EQ(honmon_decode_memory(nullptr, 10, collect, nullptr, nullptr, nullptr), HONMON_INVALID_ARGUMENT);
  EXPECT_EQ(honmon_decode_callback(nullptr, nullptr, collect, nullptr, nullptr, nullptr), HONMON_INVALID_ARGUMENT);
  EXPECT_EQ(honmon_reader_open(index.c_str(), nullptr, nullptr, nullptr), HONMON_INVALID_ARGUMENT);
  EXPECT_EQ(honmon_index_read(nullptr, nullptr, nullptr), HONMON_INVALID_ARGUMENT);
  std::size_t got = 0;
  EXPECT_EQ(honmon_reader_read_at(nullptr, 0, nullptr, 0, &got, nullptr), HONMON_INVALID_ARGUMENT);
  // This call has no status to return, so a null reader simply has size 0.
  EXPECT_EQ(honmon_reader_size(nullptr), 0u);
  EXPECT_STREQ(honmon_status_name(HONMON_INVALID_ARGUMENT), "invalid_argument");

  // The names are part of the interface, as the numbers are.
  const std::pair<int, const char*> names[] = {
      {0, "ok"},
      {1, "stopped"},
      {2, "index_not_opened"},
      {3, "not_index_file"},
      {4, "index_cut_short"},
      {5, "output_not_created"},
      {6, "output_in_use"},
      {7, "would_overwrite_input"},
      {8, "output_is_standard_output"},
      {9, "data_file_not_found"},
      {10, "not_data_file"},
      {11, "data_file_cut_short"},
      {12, "write_failed"},
      {13, "out_of_memory"},
      {14, "invalid_argument"},
      {15, "output_limit_reached"},
      {-1, "unknown"},
      {1000, "unknown"},
  };
  // Fixes each number to its name, so inserting a status in the middle, which would shift those
  // after it, fails here. Numbers outside the list must still give a printable name rather than
  // NULL.
  for (const auto& [code, name] : names) EXPECT_STREQ(honmon_status_name(static_cast<honmon_status>(code)), name) << code;
  EXPECT_STREQ(honmon_version(), HONMON_VERSION_STRING);
  EXPECT_EQ(honmon_version_number(), std::uint32_t{HONMON_VERSION_NUMBER});
  // Runs the checks compiled as C, which shows that the header's types and macros work from that
  // language as well.
  EXPECT_EQ(honmon_c_header_check(), 1);
}

// Counts the outcome's strings the library holds: made and not yet freed.
class counted_outcome_texts {
 public:
  // Saves the current pair of functions before replacing it, and starts the count at 0 for each
  // instance. A string made before the swap and freed during it would push the count below zero,
  // so an outcome should be filled and cleared within one instance's lifetime.
  counted_outcome_texts() : saved_(c_api::outcome_texts) {
    live = 0;
    c_api::outcome_texts = {count_allocation, count_release};
  }
  ~counted_outcome_texts() { c_api::outcome_texts = saved_; }
  counted_outcome_texts(const counted_outcome_texts&) = delete;
  counted_outcome_texts& operator=(const counted_outcome_texts&) = delete;
  // Static because the two functions are plain function pointers with no context through which to
  // reach an instance. It is not atomic, so the strings must not be made or freed by several
  // threads at once.
  static inline int live = 0;

 private:
  static void* count_allocation(std::size_t size) {
    void* text = std::malloc(size);
    // A failed allocation leaves nothing to free later, so counting it would keep the total from
    // returning to 0.
    if (text != nullptr) ++live;
    return text;
  }
  static void count_release(void* text) {
    // Freeing a null pointer does nothing and matches no allocation, so it is not counted either.
    if (text != nullptr) --live;
    std::free(text);
  }
  c_api::outcome_text_memory saved_;
};

// Uses a plain honmon_outcome instead of c_outcome, so that the test itself decides when the
// strings are freed and can read the count on both sides of that.
TEST_F(CInterface, AnOutcomeFilledAgainFreesTheStringsItHeld) {
  const counted_outcome_texts counted;
  const std::string missing_index = dir / "none.idx";
  honmon_outcome result{HONMON_OK, nullptr, nullptr};
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(honmon_convert_to_path(missing_index.c_str(), (dir / "out.bin").c_str(), nullptr, nullptr, &result),
              HONMON_INDEX_NOT_OPENED);
    ASSERT_NE(result.subject, nullptr);
    ASSERT_NE(result.reason, nullptr);
    EXPECT_EQ(result.subject, missing_index);
    // Each failure makes two strings. If the earlier ones were not freed, the count would be 4
    // after the second round and 6 after the third.
    EXPECT_EQ(counted_outcome_texts::live, 2) << "round " << round << ": only the latest subject and reason are held";
  }
  // Any call that fills it, a success among them.
  bytes output;
  // A success has no strings of its own, so it must free the last failure's pair and leave null
  // pointers behind, or a later clear would free them again.
  EXPECT_EQ(honmon_convert_to_callback(index.c_str(), collect, &output, nullptr, nullptr, &result), HONMON_OK);
  EXPECT_EQ(result.subject, nullptr);
  EXPECT_EQ(counted_outcome_texts::live, 0);
  honmon_index* listed = nullptr;
  EXPECT_EQ(honmon_index_read(missing_index.c_str(), &listed, &result), HONMON_INDEX_NOT_OPENED);
  EXPECT_EQ(counted_outcome_texts::live, 2);
  honmon_outcome_clear(&result);
  EXPECT_EQ(counted_outcome_texts::live, 0);
  EXPECT_EQ(result.status, HONMON_OK);
  EXPECT_EQ(result.subject, nullptr);
  honmon_outcome_clear(&result);  // twice is safe
}

// Every write into the output fails, as on a full disc.
class failing_writes final : public platform::file_fault_plan {
 public:
  // Installs itself for the whole scope of the object. The destructor installs null rather than an
  // earlier plan, so two such objects cannot be nested.
  failing_writes() { platform::install_file_faults(this); }
  ~failing_writes() { platform::install_file_faults(nullptr); }
  failing_writes(const failing_writes&) = delete;
  failing_writes& operator=(const failing_writes&) = delete;
  platform::file_fault next(platform::file_call call) noexcept override {
    // Other file calls go through, so the output is opened as usual and the failure comes from the
    // writing itself.
    return call == platform::file_call::write ? platform::file_fault::failed : platform::file_fault::none;
  }
};

TEST_F(CInterface, AFailedWriteIntoAPathNamesTheOutput) {
  const std::string output = dir / "out.bin";
  c_outcome result;
  {
    // Limited to the inner block, so file calls work normally again before the results are
    // checked. The fixture wrote its own files earlier, in its constructor.
    const failing_writes faults;
    EXPECT_EQ(honmon_convert_to_path(index.c_str(), output.c_str(), nullptr, nullptr, &result), HONMON_WRITE_FAILED);
  }
  EXPECT_EQ(result.status, HONMON_WRITE_FAILED);
  // Unlike a callback that refuses, a path gives the failure something to name and a system error
  // to explain it.
  EXPECT_EQ(result.subject_text(), output);
  EXPECT_TRUE(result.has_reason());
}

// A caller built against an older, shorter honmon_options: the library
// reads none of the fields its `size` leaves out, whatever lies after them.
TEST_F(CInterface, OptionsAreReadOnlyAsFarAsTheirSizeSays) {
  const bytes expected = cpp_conversion();
  honmon_options options = honmon_default_options();
  options.output_limit = 1;  // would fail every conversion, were it read
  options.cache_bytes = 0;
  options.stop = nullptr;
  // Ends the structure right after `workers`. The limit of 1 byte is still in memory beyond that
  // point, and reading it would make the conversion below fail.
  options.size = offsetof(honmon_options, workers) + sizeof options.workers;
  bytes output;
  c_outcome result;
  EXPECT_EQ(honmon_convert_to_callback(index.c_str(), collect, &output, &options, nullptr, &result), HONMON_OK)
      << honmon_status_name(result.status);
  EXPECT_TRUE(output == expected) << output.size() << " bytes against " << expected.size();
  honmon_reader* reader = nullptr;
  EXPECT_EQ(honmon_reader_open(index.c_str(), &options, &reader, nullptr), HONMON_OK);
  honmon_reader_close(reader);
  // With the limit inside its size, the same options are refused.
  options.size = offsetof(honmon_options, output_limit) + sizeof options.output_limit;
  // collect() appends, so the first conversion's bytes are removed before the vector is used
  // again.
  output.clear();
  EXPECT_EQ(honmon_convert_to_callback(index.c_str(), collect, &output, &options, nullptr, nullptr),
            HONMON_OUTPUT_LIMIT_REACHED);
  // The reader applies the limit when it opens, before a range is asked for.
  EXPECT_EQ(honmon_reader_open(index.c_str(), &options, &reader, nullptr), HONMON_OUTPUT_LIMIT_REACHED);
}

// The cache the caller asks for is the reader's: with none, a block read
// once is read from its file again, and a file cut since then fails that
// read; with one, the block is served from memory.
TEST_F(CInterface, TheReadersCacheIsTheOneTheOptionsAskFor) {
  const bytes expected = cpp_conversion();
  const std::size_t first_file = data_files[0].size();
  for (const std::size_t cache : {std::size_t{0}, std::size_t{16} << 20}) {
    // The previous round left this file cut, so it is written whole again before the reader opens.
    testing::write_file(dir / "WORDS.DAT", data_files[0]);
    honmon_options options = honmon_default_options();
    options.cache_bytes = cache;
    options.workers = 1;
    honmon_reader* reader = nullptr;
    ASSERT_EQ(honmon_reader_open(index.c_str(), &options, &reader, nullptr), HONMON_OK);
    bytes buffer(10'000);
    std::size_t got = 0;
    ASSERT_EQ(honmon_reader_read_at(reader, 100'000, buffer.data(), buffer.size(), &got, nullptr), HONMON_OK);
    // Shortens the file under the open reader. The range read lies about 4% into WORDS.DAT while
    // 1% of the file remains, so a second read from disk finds its blocks gone.
    std::filesystem::resize_file(dir / "WORDS.DAT", first_file / 100);
    const honmon_status again = honmon_reader_read_at(reader, 100'000, buffer.data(), buffer.size(), &got, nullptr);
    if (cache == 0) {
      EXPECT_EQ(again, HONMON_DATA_FILE_CUT_SHORT) << "no cache: the block is read from the cut file";
    } else {
      EXPECT_EQ(again, HONMON_OK) << "a cache of " << cache << " bytes: the block is kept";
      // Compared in this case alone, since a failed read leaves no complete result to check.
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin() + 100'000));
    }
    honmon_reader_close(reader);
  }
}

// A read that fails part of the way still counts the right bytes before
// the block that failed.
TEST_F(CInterface, AFailedReadCountsTheBytesBeforeTheFailingBlock) {
  const bytes expected = cpp_conversion();
  honmon_options options = honmon_default_options();
  // Without a cache the blocks have to come from the files, so the cut below cannot be hidden by
  // an earlier read.
  options.cache_bytes = 0;
  honmon_reader* reader = nullptr;
  ASSERT_EQ(honmon_reader_open(index.c_str(), &options, &reader, nullptr), HONMON_OK);
  honmon_range second{};
  ASSERT_EQ(honmon_reader_live_range(reader, 1, &second), 1);
  // Done after opening, because the reader already needs the files' sizes to give the ranges; the
  // loss must show up in the read.
  std::filesystem::resize_file(dir / "MORE.DAT", 0);
  bytes buffer(100'000);
  std::size_t got = 12345;
  c_outcome result;
  // The range begins 5000 bytes before the border, in WORDS.DAT, which is intact. The other 95,000
  // bytes belong to the emptied file, so exactly 5000 are counted.
  EXPECT_EQ(honmon_reader_read_at(reader, second.begin - 5000, buffer.data(), buffer.size(), &got, &result),
            HONMON_DATA_FILE_CUT_SHORT);
  EXPECT_EQ(got, 5000u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 5000, expected.begin() + static_cast<long>(second.begin - 5000)));
  EXPECT_NE(result.subject_text().find("MORE.DAT"), std::string::npos) << result.subject_text();
  honmon_reader_close(reader);
}

// Salvages the same set twice, first complete and then with one data file removed. A missing file
// does not make the call fail: it returns HONMON_OK and the map says which range is lost.
TEST(CSalvage, GivesTheConversionOrTheMapOfWhatIsLost) {
  testing::temp_dir dir;
  const bytes first = dictionary_text(5, 20000);
  const bytes second = dictionary_text(6, 9000);
  testing::write_file(dir / "A.DAT", encode_data_file(first, 4096));
  testing::write_file(dir / "B.DAT", encode_data_file(second, 4096));
  index_record a;
  a.name = "A.DAT";
  a.start = 2048;
  // The entries lie back to back: A.DAT takes 2048 to 22048 and B.DAT 22048 to 31048, which is the
  // size the map reports.
  a.end = 2048 + 20000;
  index_record b;
  b.name = "B.DAT";
  b.start = a.end;
  b.end = a.end + 9000;
  testing::write_file(dir / "x.idx", assemble_index({a, b}));

  honmon_outcome told{};
  honmon_salvage_map* map = nullptr;
  ASSERT_EQ(honmon_salvage_to_path((dir / "x.idx").c_str(), (dir / "out").c_str(), nullptr, 2, &map, &told), HONMON_OK);
  EXPECT_EQ(honmon_salvage_map_size(map), 2048u + 29000u);
  EXPECT_EQ(honmon_salvage_map_lost_count(map), 0u);
  // Closed before `map` is handed to the next call, which overwrites the pointer without knowing
  // about the old map.
  honmon_salvage_map_close(map);
  memory_sink converted;
  ASSERT_TRUE(convert_set(dir / "x.idx", converted).ok());
  // With nothing lost, salvaging must give the same bytes as an ordinary conversion.
  EXPECT_EQ(testing::read_file(dir / "out"), converted.bytes());

  std::filesystem::remove(dir / "A.DAT");
  ASSERT_EQ(honmon_salvage_to_path((dir / "x.idx").c_str(), (dir / "out").c_str(), (dir / "out.map").c_str(), 0, &map,
                                   &told),
            HONMON_OK);
  ASSERT_EQ(honmon_salvage_map_lost_count(map), 1u);
  EXPECT_EQ(honmon_salvage_map_lost_bytes(map), 20000u);
  honmon_lost_range range{};
  ASSERT_EQ(honmon_salvage_map_lost_range(map, 0, &range), 1);
  EXPECT_EQ(range.begin, 2048u);
  EXPECT_EQ(range.end, 22048u);
  EXPECT_EQ(range.cause, HONMON_LOSS_MISSING);
  EXPECT_EQ(range.entry, 0u);
  EXPECT_STREQ(honmon_loss_cause_name(range.cause), "missing");
  // The map has a single lost range, so number 1 is already past its end and the call returns 0.
  EXPECT_EQ(honmon_salvage_map_lost_range(map, 1, &range), 0);
  honmon_salvage_map_close(map);
  const bytes text = testing::read_file(dir / "out.map");
  // The text gives a range as its start and its length: 0x800 is 2048 and 0x4E20 is 20,000. The
  // end, 22048, would read 0x5620.
  EXPECT_NE(std::string(text.begin(), text.end()).find("0x00000800  0x00004E20  -\n"), std::string::npos);

  // Nothing is written when the output is an input; *map stays NULL.
  EXPECT_EQ(honmon_salvage_to_path((dir / "x.idx").c_str(), (dir / "B.DAT").c_str(), nullptr, 2, &map, &told),
            HONMON_WOULD_OVERWRITE_INPUT);
  // The pointer still held the closed map's address before this call, so the check shows that a
  // refusal resets it.
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(honmon_salvage_to_path(nullptr, "out", nullptr, 2, &map, &told), HONMON_INVALID_ARGUMENT);
  EXPECT_STREQ(honmon_loss_cause_name(HONMON_LOSS_UNPLACED), "unplaced");
  honmon_outcome_clear(&told);
}

}  // namespace
}  // namespace honmon
