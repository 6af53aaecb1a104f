// The platform interface on POSIX systems (Linux, macOS, the BSDs).

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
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
#include <limits>
#include <new>
#include <utility>

#include "platform/platform.hpp"

namespace honmon::platform {

struct file_access {
  static int fd(const file& f) { return static_cast<int>(f.native_); }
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

// Writes the vectors, retrying interrupted and short writes.
bool write_vectors(int fd, iovec* vectors, std::size_t count) {
  while (count > 0) {
    const int batch = static_cast<int>(std::min<std::size_t>(count, IOV_MAX));
    const ssize_t written = ::writev(fd, vectors, batch);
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

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  iovec vector{const_cast<std::uint8_t*>(bytes), size};
  return size == 0 || write_vectors(fd, &vector, 1);
}

bool is_open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Occupies a closed standard descriptor with /dev/null.
void hold_place(int fd, int mode) {
  const int placeholder = ::open("/dev/null", mode | O_CLOEXEC);
  if (placeholder >= 0 && placeholder != fd) {
    ::dup2(placeholder, fd);
    ::close(placeholder);
  }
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
    const ssize_t got = ::pread(file_access::fd(*this), dst + done, size - done, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end of the file, or a read error
    done += static_cast<std::size_t>(got);
    // A regular file reads short only at its end: no call to hear it again.
    if (regular_ && static_cast<std::size_t>(got) < size - (done - static_cast<std::size_t>(got))) break;
  }
  return done;
}

sequential_read file::read(std::uint8_t* dst, std::size_t size) {
  sequential_read result;
  while (result.bytes < size) {
    const ssize_t got = ::read(file_access::fd(*this), dst + result.bytes, size - result.bytes);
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

std::optional<file_identity> file::identity() const {
  struct stat info {};
  if (::fstat(file_access::fd(*this), &info) != 0) return std::nullopt;
  return identity_from(info);
}

bool file::is_regular() const {
  struct stat info {};
  return ::fstat(file_access::fd(*this), &info) == 0 && S_ISREG(info.st_mode);
}

// A byte-range lock over the whole file, which wine's LockFileEx also takes
// on the files it writes: a run on Linux and a run under wine exclude each
// other. On Linux it belongs to the open file (OFD), as flock's did, so
// that closing another descriptor of the file cannot drop it.
bool file::try_lock_exclusive() {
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

bool file::close() { return ::close(static_cast<int>(std::exchange(native_, -1))) == 0; }

opened open_for_reading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {file(), cause_of(errno)};
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  file handle = file_access::adopt(fd, known && S_ISREG(info.st_mode));
  if (!known || S_ISDIR(info.st_mode)) return {file(), failure_cause::refused};
  // O_NONBLOCK only kept a FIFO from stalling the open; reads block as usual.
  // A regular file ignores it: no more calls for the common case.
  if (!S_ISREG(info.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return {std::move(handle), failure_cause::none};
}

opened open_for_writing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return {file(), cause_of(errno)};
  return {file_access::adopt(fd), failure_cause::none};
}

std::optional<file_identity> identity_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identity_from(info);
}

std::optional<file_identity> standard_output_file() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return identity_from(info);
}

bool may_be_standard_output(const file_identity& output) { return standard_output_file() == output; }

listing list_directory(const std::string& directory) {
  listing result;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    result.cause = cause_of(errno);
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

std::string name_in_utf8(std::string_view name) { return std::string(name); }

unsigned cpu_count() {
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

standard_streams_state prepare_standard_streams() {
  standard_streams_state state;
  // A closed pipe or a file size limit is a failed write with a message, not
  // a silent death by signal.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  if (!is_open_descriptor(STDIN_FILENO)) hold_place(STDIN_FILENO, O_RDONLY);
  if (!is_open_descriptor(STDOUT_FILENO)) {
    hold_place(STDOUT_FILENO, O_WRONLY);
    state.output_usable = false;
  }
  if (!is_open_descriptor(STDERR_FILENO)) hold_place(STDERR_FILENO, O_WRONLY);
  return state;
}

bool write_standard(standard_stream stream, std::span<const std::uint8_t> bytes) {
  const int fd = stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
  return write_all(fd, bytes.data(), bytes.size());
}

}  // namespace honmon::platform
