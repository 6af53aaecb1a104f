// The platform interface on POSIX systems (Linux, macOS, the BSDs).

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#else
#include <condition_variable>
#include <mutex>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <limits>
#include <new>
#include <utility>

#include "platform/cgroup_quota.hpp"
#include "platform/file_faults.hpp"
#include "platform/platform.hpp"

namespace honmon::platform {

struct file_access {
  static int fd(const file& f) { return static_cast<int>(f.native_); }
  static int native(const folder& f) { return static_cast<int>(f.native_); }
  static void set_native(folder& f, int fd) { f.native_ = fd; }
  static file adopt(int fd, bool regular = false) {
    file f;
    f.native_ = fd;
    f.regular_ = regular;
    return f;
  }
};

namespace {

failure_cause cause_of(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return failure_cause::absent;
    case EMFILE:
    case ENFILE: return failure_cause::no_resources;
    case ENOMEM: return failure_cause::no_memory;
    default: return failure_cause::refused;
  }
}

file_identity identity_from(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The file calls, each through the seam of file_faults.hpp: true when the
// call is to be made with `size`, false when it has failed with errno set.
bool may_call(file_call call, std::size_t& size) {
  switch (fault_for(call)) {
    case file_fault::none: return true;
    case file_fault::short_count: size = size > 1 ? size / 2 : size; return true;
    case file_fault::interrupted: errno = EINTR; return false;
    case file_fault::failed: errno = EIO; return false;
  }
  return true;
}

ssize_t read_call(int fd, std::uint8_t* dst, std::size_t size) {
  return may_call(file_call::read, size) ? ::read(fd, dst, size) : -1;
}

ssize_t pread_call(int fd, std::uint8_t* dst, std::size_t size, off_t offset) {
  return may_call(file_call::read_at, size) ? ::pread(fd, dst, size, offset) : -1;
}

// A short write is the first vector's first half.
ssize_t writev_call(int fd, iovec* vectors, int count) {
  std::size_t first = vectors->iov_len;
  if (!may_call(file_call::write, first)) return -1;
  return first < vectors->iov_len ? ::write(fd, vectors->iov_base, first) : ::writev(fd, vectors, count);
}

int close_call(int fd) {
  std::size_t unused = 0;
  const bool fails = !may_call(file_call::close, unused);
  const int result = ::close(fd);
  if (fails) errno = EIO;
  return fails ? -1 : result;
}

// Writes the vectors, retrying interrupted and short writes.
bool write_vectors(int fd, iovec* vectors, std::size_t count) {
  while (count > 0) {
    const int batch = static_cast<int>(std::min<std::size_t>(count, IOV_MAX));
    const ssize_t written = writev_call(fd, vectors, batch);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= vectors->iov_len) {
      left -= vectors->iov_len;
      ++vectors;
      --count;
    }
    if (count > 0) {
      vectors->iov_base = static_cast<char*>(vectors->iov_base) + left;
      vectors->iov_len -= left;
    }
  }
  return true;
}

// The GNU strerror_r returns its text; the POSIX one fills the buffer.
[[maybe_unused]] const char* strerror_text(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerror_text(int failed, const char* buffer) {
  return failed == 0 ? buffer : "unknown error";
}

}  // namespace

file::file(file&& other) noexcept
    : native_(std::exchange(other.native_, -1)), regular_(std::exchange(other.regular_, false)) {}

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    if (is_open()) ::close(file_access::fd(*this));
    native_ = std::exchange(other.native_, -1);
    regular_ = std::exchange(other.regular_, false);
  }
  return *this;
}

file::~file() {
  if (is_open()) ::close(file_access::fd(*this));
}

bool file::is_open() const { return native_ >= 0; }

std::size_t file::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = offset + done;
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t got = pread_call(file_access::fd(*this), dst + done, size - done, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end of the file, or a read error
    done += static_cast<std::size_t>(got);
    // A regular file reads short only at its end: no call to hear it again.
    if (regular_ && static_cast<std::size_t>(got) < size - (done - static_cast<std::size_t>(got))) break;
  }
  return done;
}

void file::advise_sequential() const noexcept {
#if defined(POSIX_FADV_SEQUENTIAL)
  if (regular_) (void)::posix_fadvise(file_access::fd(*this), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

sequential_read file::read(std::uint8_t* dst, std::size_t size) {
  sequential_read result;
  while (result.bytes < size) {
    const ssize_t got = read_call(file_access::fd(*this), dst + result.bytes, size - result.bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.failed = true;
      break;
    }
    if (got == 0) break;
    result.bytes += static_cast<std::size_t>(got);
  }
  return result;
}

// No single write is larger than this: larger ones were seen to hit a slow
// mode of some file systems, at random and two to three times slower.
constexpr std::size_t largest_write = std::size_t{1} << 20;

bool file::append(std::span<const std::span<const std::uint8_t>> pieces) {
  // A short array on the stack covers a batch of blocks; a write goes out
  // when it is full or holds the largest write.
  constexpr std::size_t most_vectors = 64;
  iovec vectors[most_vectors];
  std::size_t used = 0;
  std::size_t bytes = 0;
  for (const auto& piece : pieces) {
    for (std::size_t at = 0; at < piece.size();) {
      const std::size_t take = std::min(piece.size() - at, largest_write - bytes);
      vectors[used++] = {const_cast<std::uint8_t*>(piece.data() + at), take};
      at += take;
      bytes += take;
      if (used == most_vectors || bytes == largest_write) {
        if (!write_vectors(file_access::fd(*this), vectors, used)) return false;
        used = 0;
        bytes = 0;
      }
    }
  }
  return used == 0 || write_vectors(file_access::fd(*this), vectors, used);
}

bool file::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::pwrite(file_access::fd(*this), bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::optional<std::uint64_t> file::size() const {
  struct stat info {};
  if (::fstat(file_access::fd(*this), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::optional<file_identity> file::identity() const {
  struct stat info {};
  if (::fstat(file_access::fd(*this), &info) != 0) return std::nullopt;
  return identity_from(info);
}

namespace {

file_time time_from(const struct timespec& when) {
  return file_time{static_cast<std::int64_t>(when.tv_sec), static_cast<std::uint32_t>(when.tv_nsec)};
}

#if defined(__APPLE__)
const struct timespec& modified_time(const struct stat& info) { return info.st_mtimespec; }
const struct timespec& changed_time(const struct stat& info) { return info.st_ctimespec; }
#else
const struct timespec& modified_time(const struct stat& info) { return info.st_mtim; }
const struct timespec& changed_time(const struct stat& info) { return info.st_ctim; }
#endif

}  // namespace

std::optional<file_time> file::modified() const {
  struct stat info {};
  if (::fstat(file_access::fd(*this), &info) != 0) return std::nullopt;
  return time_from(modified_time(info));
}

std::optional<file_state> file::state() const {
  struct stat info {};
  if (::fstat(file_access::fd(*this), &info) != 0) return std::nullopt;
  return file_state{identity_from(info), static_cast<std::uint64_t>(info.st_size), time_from(modified_time(info)),
                    time_from(changed_time(info))};
}

// A byte-range lock over the whole file, which wine's LockFileEx also takes
// on the files it writes: a run on Linux and a run under wine exclude each
// other. On Linux it belongs to the open file (OFD), as flock's did, so
// that closing another descriptor of the file cannot drop it.
bool file::try_lock_exclusive() {
  struct stat info {};
  if (::fstat(file_access::fd(*this), &info) == 0 && !S_ISREG(info.st_mode)) return true;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from byte 0, l_len 0: to any end
#if defined(F_OFD_SETLK)
  const int command = F_OFD_SETLK;
#else
  const int command = F_SETLK;
#endif
  while (::fcntl(file_access::fd(*this), command, &whole) != 0) {
    if (errno == EINTR) continue;
    // Another holder; anything else (no locks on this file system): go on
    // unlocked.
    return errno != EAGAIN && errno != EACCES;
  }
  return true;
}

bool file::truncate() {
  struct stat info {};
  if (::fstat(file_access::fd(*this), &info) != 0) return false;
  // An empty file is left alone: on some file systems (ext4) a truncation
  // marks the file for a forced flush when it is closed, which would make
  // every new output pay for writing itself out to disk.
  if (!S_ISREG(info.st_mode) || info.st_size == 0) return true;
  while (::ftruncate(file_access::fd(*this), 0) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool file::close() { return close_call(static_cast<int>(std::exchange(native_, -1))) == 0; }

namespace {

// An opened descriptor as a file for reading: a directory is refused, and a
// FIFO's O_NONBLOCK is taken off again.
opened readable(int fd) {
  if (fd < 0) return {file(), cause_of(errno), errno};
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  const int stat_error = known ? 0 : errno;
  file handle = file_access::adopt(fd, known && S_ISREG(info.st_mode));
  if (!known) return {file(), failure_cause::refused, stat_error};
  if (S_ISDIR(info.st_mode)) return {file(), failure_cause::refused, EISDIR};
  // O_NONBLOCK only kept a FIFO from stalling the open; reads block as usual.
  // A regular file ignores it: no more calls for the common case.
  if (!S_ISREG(info.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return {std::move(handle), failure_cause::none};
}

constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

opened open_for_reading(const std::string& path) { return readable(::open(path.c_str(), read_flags)); }

folder::folder(folder&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

folder& folder::operator=(folder&& other) noexcept {
  if (this != &other) {
    if (is_open()) ::close(static_cast<int>(native_));
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

folder::~folder() {
  if (is_open()) ::close(static_cast<int>(native_));
}

bool folder::is_open() const { return native_ >= 0; }

std::optional<file_identity> folder::identity() const {
  struct stat info {};
  if (!is_open() || ::fstat(static_cast<int>(native_), &info) != 0) return std::nullopt;
  return identity_from(info);
}

opened folder::open_for_reading(const std::string& name) const {
  if (!is_open()) return {file(), failure_cause::absent, EBADF};
  return readable(::openat(static_cast<int>(native_), name.c_str(), read_flags));
}

listing folder::list() const {
  listing result;
  // The stream takes a descriptor of its own, so that closing it leaves
  // the folder open.
  const int fd = is_open() ? ::openat(static_cast<int>(native_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  DIR* stream = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (stream == nullptr) {
    result.cause = is_open() ? cause_of(errno) : failure_cause::absent;
    if (fd >= 0) ::close(fd);
    return result;
  }
  try {
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) result.names.emplace_back(entry->d_name);
    if (errno != 0) result.cause = cause_of(errno);
  } catch (const std::bad_alloc&) {
    result.cause = failure_cause::no_memory;
  }
  ::closedir(stream);
  if (result.cause != failure_cause::none) result.names.clear();
  return result;
}

std::optional<file_identity> folder::entry_identity(const std::string& name) const {
  struct stat info {};
  if (!is_open() || ::fstatat(static_cast<int>(native_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return identity_from(info);
}

bool folder::remove_if_same(const std::string& name, const file_identity& identity) const {
  struct stat info {};
  const int fd = static_cast<int>(native_);
  if (!is_open() || ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return identity_from(info) == identity && ::unlinkat(fd, name.c_str(), 0) == 0;
}

namespace {

folder adopt_folder(int fd) {
  folder f;
  file_access::set_native(f, fd);
  return f;
}

// A folder that may be searched but not read opens where the system lets a
// descriptor name it without reading it.
int open_folder_descriptor(int at, const char* path) {
  const int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
  if (fd < 0 && errno == EACCES) return ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
  if (fd < 0 && errno == EACCES) return ::openat(at, path, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
  return fd;
}

}  // namespace

opened_folder open_folder(const std::string& path) {
  const int fd = open_folder_descriptor(AT_FDCWD, path.c_str());
  if (fd < 0) return {folder(), cause_of(errno), errno};
  return {adopt_folder(fd), failure_cause::none};
}

namespace {

constexpr int write_flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;

// Made here with O_EXCL, which no link passes (a dangling one included).
int create_exclusively(int at, const std::string& name) {
  return ::openat(at, name.c_str(), write_flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
}

bool is_link(int at, const std::string& name) {
  struct stat info {};
  return ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

opened open_for_writing(const folder& parent, const std::string& name) {
  if (!parent.is_open()) return {file(), failure_cause::absent, EBADF};
  const int at = file_access::native(parent);
  // The file is opened as it is, or made with O_EXCL, so that `created` is
  // certain. A name that came and went between the two calls is tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (const int fd = ::openat(at, name.c_str(), write_flags); fd >= 0) return {file_access::adopt(fd), failure_cause::none};
    if (errno != ENOENT) break;
    if (const int fd = create_exclusively(at, name); fd >= 0) {
      return {file_access::adopt(fd), failure_cause::none, 0, true};
    }
    if (errno != EEXIST) break;
    if (is_link(at, name)) {
      errno = EEXIST;  // a link that leads nowhere
      break;
    }
  }
  const int error = errno;
  return {file(), cause_of(error), error};
}

opened create_for_writing(const folder& parent, const std::string& name) {
  if (!parent.is_open()) return {file(), failure_cause::absent, EBADF};
  const int fd = create_exclusively(file_access::native(parent), name);
  if (fd < 0) return {file(), cause_of(errno), errno};
  return {file_access::adopt(fd), failure_cause::none, 0, true};
}

bool is_device(const file& f) {
  struct stat info {};
  return ::fstat(file_access::fd(f), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode));
}

std::optional<file_identity> standard_output_file() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode)) return std::nullopt;
  return identity_from(info);
}

bool standard_output_is_a_file() { return standard_output_file().has_value(); }

bool may_be_standard_output(const file_identity& output) { return standard_output_file() == output; }

int last_error() noexcept { return errno; }

std::string error_text(int code) {
  if (code == 0) return {};
  char text[256] = "";
  return strerror_text(::strerror_r(code, text, sizeof text), text);
}

std::string name_in_utf8(std::string_view name) { return std::string(name); }

namespace {

unsigned cpus_in_affinity_mask() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

#if defined(__linux__)
// The kernel's small text files, whole; empty when one cannot be read.
class kernel_files final : public kernel_texts {
 public:
  std::string read(const std::string& path) override {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || text.size() > (std::size_t{1} << 20)) break;
      try {
        text.append(chunk, static_cast<std::size_t>(got));
      } catch (...) {
        ::close(fd);
        throw;
      }
    }
    ::close(fd);
    return text;
  }
};
#endif

}  // namespace

unsigned cpu_count() {
  unsigned cpus = cpus_in_affinity_mask();
#if defined(__linux__)
  try {
    kernel_files files;
    kernel_texts* const fake = installed_kernel_texts();
    if (const auto limit = cgroup_cpu_limit(fake != nullptr ? *fake : files)) cpus = std::min(cpus, whole_cpus(*limit));
  } catch (...) {
    // Whatever reading the limits met (no memory, texts the kernel never
    // wrote), the mask alone counts: a conversion never ends for it.
  }
#endif
  return cpus;
}

#if defined(__linux__)
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void wait_on_word(const std::atomic<std::uint32_t>& word, std::uint32_t old) noexcept {
  // The kernel compares the word with `old` itself: a change made before
  // the call returns at once, so no wake-up is lost.
  ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
}

void wake_word(std::atomic<std::uint32_t>& word) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
#else
namespace {
// One for every word: waits are rare and short.
std::mutex word_mutex;
std::condition_variable word_changed;
}  // namespace

void wait_on_word(const std::atomic<std::uint32_t>& word, std::uint32_t old) noexcept {
  std::unique_lock lock(word_mutex);
  // The waker takes the lock after its change: either the change is seen
  // here, or this thread is already waiting when the wake comes.
  while (word.load(std::memory_order_acquire) == old) word_changed.wait(lock);
}

void wake_word(std::atomic<std::uint32_t>&) noexcept {
  { const std::lock_guard lock(word_mutex); }
  word_changed.notify_all();
}
#endif

bool on_fork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
  return ::pthread_atfork(prepare, parent, child) == 0;
}

}  // namespace honmon::platform
