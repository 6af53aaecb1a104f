#pragma once
// Every call the library makes to the operating system, behind one small
// interface with one implementation per system (posix.cpp, win32.cpp).
// Nothing outside lib/platform includes a system header.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace honmon::platform {

// Path rules. On Windows a backslash separates directories as a slash does.
#if defined(_WIN32)
inline constexpr bool backslash_separates = true;
// Whether `byte` starts a two-byte character of the ANSI code page, through
// which every name and path reaches the system: the byte after it belongs
// to the character, and is never a separator or a letter (cp932 has 0x5C
// and the letters among its second bytes).
bool is_lead_byte(unsigned char byte);
#else
inline constexpr bool backslash_separates = false;
// Names and paths are bytes: a "/" is never part of another character.
inline bool is_lead_byte(unsigned char) { return false; }
#endif
// `name` as the system reads it, in UTF-8: on Windows through the ANSI code
// page; elsewhere the bytes as they are.
std::string name_in_utf8(std::string_view name);

// Which file a handle or path is, whatever the spelling or link that led there.
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const file_identity&) const = default;
};

// When a file was last modified, since 1970-01-01 00:00 UTC.
struct file_time {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const file_time&) const = default;
};

// What an open file's metadata says of its contents: when any of it differs
// from an earlier look, the file may hold other bytes. `changed` is the
// time its metadata or contents last changed (POSIX st_ctime, Windows
// ChangeTime), which no program can set back.
struct file_state {
  file_identity identity;
  std::uint64_t size = 0;
  file_time modified;
  file_time changed;
  bool operator==(const file_state&) const = default;
};

// Why an open or a listing failed. A resource failure says nothing about the
// file itself: trying other names would only fail the same way.
enum class failure_cause { none, absent, refused, no_resources, no_memory };

struct sequential_read {
  std::size_t bytes = 0;  // read before the end of the file or an error
  bool failed = false;    // a read error, not the end of the file
};

class file {
 public:
  file() = default;
  file(file&& other) noexcept;
  file& operator=(file&& other) noexcept;
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  ~file();

  bool is_open() const;
  explicit operator bool() const { return is_open(); }

  // Up to `size` bytes at `offset`; fewer at the end of the file or on an
  // error. Safe from several threads at once.
  std::size_t read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const;
  // Tells the system that the file will be read from start to end, so that
  // it reads further ahead (posix_fadvise); nothing where it has no such
  // hint (Windows reads ahead of sequential reads on its own).
  void advise_sequential() const noexcept;
  // Up to `size` bytes from the current position.
  sequential_read read(std::uint8_t* dst, std::size_t size);
  // Writes every piece, in order, retrying short writes.
  bool append(std::span<const std::span<const std::uint8_t>> pieces);
  // Writes every byte at `offset`, retrying short writes: a header whose
  // contents are known only after what follows it was written.
  bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // A regular file's size; nothing for a pipe, a device, or a failure.
  std::optional<std::uint64_t> size() const;
  std::optional<file_identity> identity() const;
  std::optional<file_time> modified() const;
  std::optional<file_state> state() const;
  // An exclusive advisory lock that does not wait: false only when another
  // holder has it. Where the file system has no locks, true; and true for
  // anything but a regular file (a device, a pipe): the null device is one
  // file for every process on the system, and keeps nothing two runs could
  // spoil, so that locking it would only make runs into it refuse each
  // other.
  bool try_lock_exclusive();
  // Empties a regular file; anything else is left as it is.
  bool truncate();
  // Closes the file; false when the close reports a failed earlier write.
  bool close();

 private:
  friend struct file_access;
  std::intptr_t native_ = -1;
  bool regular_ = false;  // a short read then means the end of the file
};

struct opened {
  file handle;
  failure_cause cause = failure_cause::none;
  int error = 0;         // the system's code for the failure (errno, GetLastError), 0 when none
  bool created = false;  // open_for_writing made the file: it was not there before
};

// The system's code for the last call of this thread that failed, to be read
// at once after it; and the system's text for a code ("" for 0).
int last_error() noexcept;
std::string error_text(int code);

// Opens an existing file for reading. A directory is refused, and a FIFO or
// device does not block the open.
opened open_for_reading(const std::string& path);

struct listing {
  std::vector<std::string> names;  // every entry, "." and ".." included
  failure_cause cause = failure_cause::none;
};

// A folder opened once, so that everything in it is opened, created, listed
// and removed through that one handle: a link along its path that is swapped,
// or a folder that is renamed, after the open cannot lead a later call into
// another folder. On Windows the folder is held open (it cannot be renamed
// or removed meanwhile) and its files are read through the path the system
// resolved it to; an output is created, and removed, through the path as
// given, so that it means what Windows makes of it (NUL, trailing dots).
class folder {
 public:
  folder() = default;
  folder(folder&& other) noexcept;
  folder& operator=(folder&& other) noexcept;
  folder(const folder&) = delete;
  folder& operator=(const folder&) = delete;
  ~folder();

  bool is_open() const;
  std::optional<file_identity> identity() const;
  // The file `name` in the folder (one name, no separator), as
  // open_for_reading opens a path.
  opened open_for_reading(const std::string& name) const;
  // Every entry of the folder.
  listing list() const;
  // Removes the entry `name` when it is the file `identity` itself (not a
  // link to it); false when it is something else or cannot be removed.
  bool remove_if_same(const std::string& name, const file_identity& identity) const;
  // Which file the entry `name` itself is (a link's own, not what it leads
  // to); nothing when there is no such entry or it cannot be looked at.
  std::optional<file_identity> entry_identity(const std::string& name) const;

 private:
  friend struct file_access;
  std::intptr_t native_ = -1;
  std::string given_;      // Windows: the folder as a name would follow it, as given
  std::wstring resolved_;  // Windows: the same, as the system resolved it
};

struct opened_folder {
  folder handle;  // on Windows it also names the folder when the open failed
  failure_cause cause = failure_cause::none;
  int error = 0;
};
// Opens the folder `path`, given as a name would follow it ("dir/", "./",
// "C:\\set\\", "C:" for drive C:'s current directory). A folder that may be
// searched but not read still opens; its listing is then refused.
opened_folder open_folder(const std::string& path);

// Opens `name` in `parent` for writing, creating it when it is missing but
// never truncating it; `created` tells whether this call made the file. A
// symbolic link to an existing file is followed (the user named it); one
// that leads nowhere is refused (refused, EEXIST), never followed to make
// the file it names: only a file this call made may be removed again, and
// a link planted in a shared folder must not lead the run elsewhere.
opened open_for_writing(const folder& parent, const std::string& name);
// Creates `name` in `parent` for writing, exclusively and without following
// a link: it fails (refused, EEXIST) when anything stands under that name,
// a link that leads nowhere included. `created` is then true.
opened create_for_writing(const folder& parent, const std::string& name);
// Creates `name` in `parent` as create_for_writing does, once whatever
// stands under it is removed (the entry itself: a link goes, not what it
// leads to), unless `may_remove` says it must stay: then nothing is touched
// and the failure has error 0. A name planted again each time it is
// cleared fails after a few rounds (refused) rather than being followed.
opened create_replacing(const folder& parent, const std::string& name,
                        const std::function<bool(const file_identity&)>& may_remove);
// Whether a file is a device (the null device, a terminal, a console), which
// keeps no bytes of its own and can be no input.
bool is_device(const file& f);

// The identity of the regular file or the pipe that standard output writes
// to; nothing when it is a terminal or a device.
std::optional<file_identity> standard_output_file();
// Whether standard output writes to a file or a pipe, which might be one
// that the run reads (not a terminal or a device).
bool standard_output_is_a_file();
// Whether standard output may write to the file `output`: it is that file,
// or it is a file on disk whose identity cannot be read in full (a handle
// inherited without the right to query it, under wine), whose file index,
// when it can be read, is that of `output`.
bool may_be_standard_output(const file_identity& output);

// How many CPUs' worth of time this process may use: the CPUs of its
// affinity mask, and on Linux no more than its control groups' CPU quota
// (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us), rounded
// to the nearest whole CPU but at least one. Never throws: a limit that
// cannot be read leaves the mask's count.
unsigned cpu_count();

// Sleeping until another thread changes a word: a futex on Linux,
// WaitOnAddress on Windows, a condition variable elsewhere. (The standard
// library's atomic wait loses wake-ups on some of these systems.)
// Returns once `word` may no longer hold `old`; it may also return early.
void wait_on_word(const std::atomic<std::uint32_t>& word, std::uint32_t old) noexcept;
// Wakes every thread waiting on `word`, after it was changed.
void wake_word(std::atomic<std::uint32_t>& word) noexcept;

// Has `prepare` run in the thread that forks the process, just before the
// fork, and `parent` or `child` just after it, in the process each is in
// (pthread_atfork); false when they cannot be registered. Windows has no
// fork: nothing is registered, and true.
bool on_fork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

}  // namespace honmon::platform
