// The platform interface on Windows, through the Win32 API. Paths are byte
// strings in the ANSI code page, as the index stores them; they are turned
// into UTF-16 from that code page, as the A functions would turn them, and
// passed to the W functions, which know no MAX_PATH: a "\\?\" path of any
// length works.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "platform/file_faults.hpp"
#include "platform/platform.hpp"

namespace honmon::platform {

struct file_access {
  static HANDLE handle(const file& f) { return reinterpret_cast<HANDLE>(f.native_); }
  static HANDLE handle(const folder& f) { return reinterpret_cast<HANDLE>(f.native_); }
  static void set(folder& f, HANDLE h, std::string given, std::wstring resolved) {
    f.native_ = reinterpret_cast<std::intptr_t>(h);
    f.given_ = std::move(given);
    f.resolved_ = std::move(resolved);
  }
  static const std::string& given(const folder& f) { return f.given_; }
  static const std::wstring& resolved(const folder& f) { return f.resolved_; }
  static file adopt(HANDLE h) {
    file f;
    f.native_ = reinterpret_cast<std::intptr_t>(h);
    return f;
  }
};

namespace {

// A name or path of the ANSI code page in UTF-16, as the A functions read it.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wide_size = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, out.data(), wide_size);
  return out;
}

// A name from the system back in the ANSI code page, as the A functions give it.
std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

failure_cause cause_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return failure_cause::absent;
    case ERROR_TOO_MANY_OPEN_FILES: return failure_cause::no_resources;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return failure_cause::no_memory;
    default: return failure_cause::refused;
  }
}

// Windows has no inode: the volume's serial number and the file's index on
// it name a file whatever path or link led to it.
std::optional<file_identity> identity_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return file_identity{info.dwVolumeSerialNumber, index};
}

// The file calls, each through the seam of file_faults.hpp: true when the
// call is to be made with `size`, false when it has failed. Nothing here is
// ever interrupted.
bool may_call(file_call call, DWORD& size, DWORD error) {
  switch (fault_for(call)) {
    case file_fault::none:
    case file_fault::interrupted: return true;
    case file_fault::short_count: size = size > 1 ? size / 2 : size; return true;
    case file_fault::failed: SetLastError(error); return false;
  }
  return true;
}

BOOL read_call(file_call call, HANDLE handle, std::uint8_t* dst, DWORD size, DWORD* got, OVERLAPPED* at) {
  return may_call(call, size, ERROR_READ_FAULT) && ReadFile(handle, dst, size, got, at);
}

BOOL write_call(HANDLE handle, const std::uint8_t* bytes, DWORD size, DWORD* written) {
  return may_call(file_call::write, size, ERROR_WRITE_FAULT) && WriteFile(handle, bytes, size, written, nullptr);
}

BOOL close_call(HANDLE handle) {
  DWORD unused = 0;
  const bool fails = !may_call(file_call::close, unused, ERROR_WRITE_FAULT);
  return CloseHandle(handle) && !fails;
}

bool write_all(HANDLE handle, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!write_call(handle, bytes, chunk, &written) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace

file::file(file&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    if (is_open()) CloseHandle(file_access::handle(*this));
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

file::~file() {
  if (is_open()) CloseHandle(file_access::handle(*this));
}

bool file::is_open() const { return native_ != -1; }

std::size_t file::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    // The offset goes with each read, so that several threads can read the
    // same handle at once.
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!read_call(file_call::read_at, file_access::handle(*this), dst + done, chunk, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

// Windows reads ahead of sequential reads on its own.
void file::advise_sequential() const noexcept {}

sequential_read file::read(std::uint8_t* dst, std::size_t size) {
  sequential_read result;
  while (result.bytes < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - result.bytes, 1u << 30));
    DWORD got = 0;
    if (!read_call(file_call::read, file_access::handle(*this), dst + result.bytes, chunk, &got, nullptr)) {
      result.failed = GetLastError() != ERROR_HANDLE_EOF;
      break;
    }
    if (got == 0) break;
    result.bytes += got;
  }
  return result;
}

bool file::append(std::span<const std::span<const std::uint8_t>> pieces) {
  for (const auto& piece : pieces) {
    if (!write_all(file_access::handle(*this), piece.data(), piece.size())) return false;
  }
  return true;
}

bool file::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD wrote = 0;
    if (!WriteFile(file_access::handle(*this), bytes.data() + done, chunk, &wrote, &at) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

std::optional<std::uint64_t> file::size() const {
  LARGE_INTEGER size{};
  if (GetFileType(file_access::handle(*this)) != FILE_TYPE_DISK || !GetFileSizeEx(file_access::handle(*this), &size)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<file_identity> file::identity() const { return identity_of_handle(file_access::handle(*this)); }

namespace {

// Tenths of a microsecond since 1601-01-01, which lies this many before 1970.
file_time time_from_ticks(std::int64_t since_1601) {
  constexpr std::int64_t ticks_before_1970 = 116444736000000000;
  constexpr std::int64_t ticks_per_second = 10000000;
  const std::int64_t ticks = since_1601 - ticks_before_1970;
  const std::int64_t seconds = ticks >= 0 ? ticks / ticks_per_second : (ticks - ticks_per_second + 1) / ticks_per_second;
  return file_time{seconds, static_cast<std::uint32_t>((ticks - seconds * ticks_per_second) * 100)};
}

std::int64_t ticks_of(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

}  // namespace

std::optional<file_time> file::modified() const {
  FILETIME written{};
  if (!GetFileTime(file_access::handle(*this), nullptr, nullptr, &written)) return std::nullopt;
  return time_from_ticks(ticks_of(written));
}

std::optional<file_state> file::state() const {
  const HANDLE handle = file_access::handle(*this);
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  file_state state;
  state.identity = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  state.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  state.modified = time_from_ticks(ticks_of(info.ftLastWriteTime));
  state.changed = time_from_ticks(basic.ChangeTime.QuadPart);
  return state;
}

bool file::try_lock_exclusive() {
  if (GetFileType(file_access::handle(*this)) != FILE_TYPE_DISK) return true;  // NUL, a console, a pipe
  OVERLAPPED whole{};
  if (LockFileEx(file_access::handle(*this), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                 MAXDWORD, &whole)) {
    return true;
  }
  return GetLastError() != ERROR_LOCK_VIOLATION;  // no locks here: go on unlocked
}

bool file::truncate() {
  if (GetFileType(file_access::handle(*this)) != FILE_TYPE_DISK) return true;  // not a regular file
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file_access::handle(*this), &size)) return false;
  if (size.QuadPart == 0) return true;
  LARGE_INTEGER start{};
  return SetFilePointerEx(file_access::handle(*this), start, nullptr, FILE_BEGIN) &&
         SetEndOfFile(file_access::handle(*this));
}

bool file::close() {
  const HANDLE handle = file_access::handle(*this);
  native_ = -1;
  return close_call(handle) != 0;
}

namespace {

opened open_wide_for_reading(const std::wstring& path) {
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {file(), cause_of(error), static_cast<int>(error)};
  }
  file opened_file = file_access::adopt(handle);
  // Only files on disk count: not a device, a pipe or a console.
  if (GetFileType(handle) != FILE_TYPE_DISK) return {file(), failure_cause::refused, ERROR_INVALID_FUNCTION};
  return {std::move(opened_file), failure_cause::none};
}

}  // namespace

opened open_for_reading(const std::string& path) { return open_wide_for_reading(wide(path)); }

folder::folder(folder&& other) noexcept
    : native_(std::exchange(other.native_, -1)),
      given_(std::move(other.given_)),
      resolved_(std::move(other.resolved_)) {
  other.given_.clear();
}

folder& folder::operator=(folder&& other) noexcept {
  if (this != &other) {
    if (native_ != -1) CloseHandle(file_access::handle(*this));
    native_ = std::exchange(other.native_, -1);
    given_ = std::move(other.given_);
    resolved_ = std::move(other.resolved_);
    other.given_.clear();
  }
  return *this;
}

folder::~folder() {
  if (native_ != -1) CloseHandle(file_access::handle(*this));
}

// Names are joined to the folder's path even when its handle could not be
// opened (a share that refuses it, say): the files may still open.
bool folder::is_open() const { return !given_.empty(); }

std::optional<file_identity> folder::identity() const {
  if (native_ == -1) return std::nullopt;
  return identity_of_handle(file_access::handle(*this));
}

opened folder::open_for_reading(const std::string& name) const {
  return open_wide_for_reading(resolved_ + wide(name));
}

listing folder::list() const {
  listing result;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((resolved_ + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    result.cause = cause_of(GetLastError());
    return result;
  }
  try {
    do {
      result.names.push_back(narrow(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES) result.cause = cause_of(GetLastError());
  } catch (const std::bad_alloc&) {
    result.cause = failure_cause::no_memory;
  }
  FindClose(search);
  if (result.cause != failure_cause::none) result.names.clear();
  return result;
}

std::optional<file_identity> folder::entry_identity(const std::string& name) const {
  // The entry itself, not what a link leads to; through the path as given,
  // as outputs are created.
  const HANDLE handle = CreateFileW(wide(given_ + name).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<file_identity> identity = identity_of_handle(handle);
  CloseHandle(handle);
  return identity;
}

bool folder::remove_if_same(const std::string& name, const file_identity& identity) const {
  // The entry itself, not what a link leads to; checked and removed through
  // one handle, so that nothing can take its place in between. Through the
  // path as given, as the file was created.
  const HANDLE handle = CreateFileW(wide(given_ + name).c_str(), DELETE, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  const bool removed = identity_of_handle(handle) == identity &&
                       SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(handle);
  return removed;
}

opened_folder open_folder(const std::string& path) {
  opened_folder result;
  const std::wstring given = wide(path);
  // Held without FILE_SHARE_DELETE, the folder cannot be renamed or removed
  // while the run uses it; and its files are opened through the path the
  // system resolved it to, past any link or junction on the way.
  const HANDLE handle = CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    result.cause = cause_of(error);
    result.error = static_cast<int>(error);
    file_access::set(result.handle, INVALID_HANDLE_VALUE, path, given);
    return result;
  }
  std::wstring resolved(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= resolved.size()) {
    resolved = given;
  } else {
    resolved.resize(length);
    if (resolved.back() != L'\\') resolved += L'\\';
  }
  file_access::set(result.handle, handle, path, std::move(resolved));
  return result;
}

namespace {

// A handle that CreateFileW gave for writing, as an opened output. Appends
// go to the end; a new or emptied file starts there anyway.
opened writable(HANDLE handle, bool created) {
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {file(), cause_of(error), static_cast<int>(error)};
  }
  file opened_file = file_access::adopt(handle);
  LARGE_INTEGER end{};
  SetFilePointerEx(handle, end, nullptr, FILE_END);
  return {std::move(opened_file), failure_cause::none, 0, created};
}

// Made here with CREATE_NEW, which fails for anything under the name, a
// link or a junction that leads nowhere included; the reparse point is not
// followed.
HANDLE create_new(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

opened open_for_writing(const folder& parent, const std::string& name) {
  // The path as given, which Windows reads as it reads any path: NUL is the
  // null device, and trailing dots and spaces go. Opened as it is, or made
  // with CREATE_NEW, so that `created` is certain; a name that came and
  // went between the two calls is tried again.
  const std::wstring path = wide(file_access::given(parent) + name);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const HANDLE existing =
        CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) return writable(existing, false);
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return writable(existing, false);
    const HANDLE made = create_new(path);
    if (made != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return writable(made, true);
    // Something stands there that does not open: a link that leads nowhere.
    const HANDLE link = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link != INVALID_HANDLE_VALUE) {
      CloseHandle(link);
      SetLastError(ERROR_FILE_EXISTS);
      return writable(INVALID_HANDLE_VALUE, false);
    }
  }
  return writable(INVALID_HANDLE_VALUE, false);
}

opened create_for_writing(const folder& parent, const std::string& name) {
  return writable(create_new(wide(file_access::given(parent) + name)), true);
}

bool is_device(const file& f) { return GetFileType(file_access::handle(f)) == FILE_TYPE_CHAR; }

int last_error() noexcept { return static_cast<int>(GetLastError()); }

std::string error_text(int code) {
  if (code == 0) return {};
  char text[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  // The system's text ends in ".\r\n", which a one-line message does not want.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
  if (length == 0) return "error " + std::to_string(code);
  return std::string(text, length);
}

std::optional<file_identity> standard_output_file() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return std::nullopt;
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return std::nullopt;
  return identity_of_handle(handle);  // nothing for a pipe that has no file index
}

bool standard_output_is_a_file() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_DISK;
}

bool may_be_standard_output(const file_identity& output) {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK) return false;
  if (const auto identity = identity_of_handle(handle)) return *identity == output;
  // The file index alone may still be readable (wine gives it for a file
  // that a POSIX shell redirected into, but not the volume): the same
  // index counts as the same file. Nothing readable at all: it may be any.
  FILE_ID_INFO id{};
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) return true;
  std::uint64_t index = 0;
  std::uint64_t high = 0;
  static_assert(sizeof id.FileId.Identifier == 2 * sizeof index);
  std::memcpy(&index, id.FileId.Identifier, sizeof index);
  std::memcpy(&high, id.FileId.Identifier + sizeof index, sizeof high);
  return high != 0 || index == output.file;
}

bool is_lead_byte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

std::string name_in_utf8(std::string_view name) {
  if (name.empty()) return {};
  // The A functions read a name through the ANSI code page: so does this.
  const int size = static_cast<int>(name.size());
  const int wide_size = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), wide_size);
  const int utf8_size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(utf8_size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, utf8.data(), utf8_size, nullptr, nullptr);
  return utf8;
}

unsigned cpu_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    unsigned count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<unsigned>(info.dwNumberOfProcessors, 1);
}

void wait_on_word(const std::atomic<std::uint32_t>& word, std::uint32_t old) noexcept {
  // The system compares the word with `old` itself: no wake-up is lost.
  WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &old, sizeof old, INFINITE);
}

void wake_word(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressAll(&word); }

bool on_fork(void (*)(), void (*)(), void (*)()) noexcept { return true; }

}  // namespace honmon::platform
