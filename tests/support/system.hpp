#pragma once
// What the system under test is, for the tests that only make sense on one.

#include <functional>
#include <string>

namespace honmon::testing {

#if defined(_WIN32)
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

// Root reads every file and lists every directory, whatever their permissions.
bool running_as_root();
// POSIX only.
void make_fifo(const std::string& path);

// For its lifetime, descriptors 1 and 2 write to the files `out` and `err`
// (created or emptied), for a program run inside the test's own process.
// POSIX only.
class standard_streams_to_files {
 public:
  standard_streams_to_files(const std::string& out, const std::string& err);
  ~standard_streams_to_files();
  standard_streams_to_files(const standard_streams_to_files&) = delete;
  standard_streams_to_files& operator=(const standard_streams_to_files&) = delete;

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// The path of a data file as the converter names it when it opens: the file
// as it lies on disk (its name after the last "/"), except on Windows, where
// the name is joined with "\\" and, as the file system ignores letter case,
// the first candidate opens, with its name in upper case.
std::string opened_as(const std::string& path_on_disk);

// For its lifetime, this process may open `more` descriptors beyond those
// it holds now (RLIMIT_NOFILE, put back after). POSIX only.
class descriptors_left {
 public:
  explicit descriptors_left(unsigned more);
  ~descriptors_left();
  descriptors_left(const descriptors_left&) = delete;
  descriptors_left& operator=(const descriptors_left&) = delete;

 private:
  unsigned long long saved_soft_ = 0;
};

// POSIX: whether another process would find a byte-range lock on the whole
// file at `path` (as wine's LockFileEx takes it).
bool byte_range_locked(const std::string& path);

// Linux: swaps the two names `a` and `b` in one step (renameat2 with
// RENAME_EXCHANGE), so that each always names one of the two files; false
// when the system cannot. Elsewhere false.
bool exchange_names(const std::string& a, const std::string& b);

// POSIX: forks; the child runs `body` and ends with the status it gives
// (0 to 125; 126 when it threw). Returns that status once the child ended,
// or -1 when it ended otherwise (a signal).
int status_of_child(const std::function<int()>& body);

// Makes the folder `path`, through the system's wide call on Windows (a
// "\\\\?\\" path of any length); false when it cannot.
bool make_folder(const std::string& path);

// Windows: the manifest embedded in the program at `path` (resource 1 of
// type RT_MANIFEST); empty when it has none, and on POSIX.
std::string embedded_manifest(const std::string& path);

// Windows: a drive other than `than` ("C:"), with a root directory; empty
// when there is none, and on POSIX.
std::string another_drive(const std::string& than);

// Windows: whether this process has a console whose output CONOUT$ opens
// (and so its children, which inherit it); false on POSIX.
bool console_output_opens();

}  // namespace honmon::testing

// Skips a test that needs POSIX (FIFOs, permissions, /dev/full, resource
// limits, descriptors), saying so in the test's output.
#define HONMON_SKIP_UNLESS_POSIX(what)                                         \
  do {                                                                         \
    if (::honmon::testing::on_windows) GTEST_SKIP() << "POSIX only: " << what; \
  } while (false)
