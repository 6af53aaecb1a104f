// The console's system calls on Windows.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "console_system.hpp"

namespace honmon::console_system {

namespace {

HANDLE handle_of(stream to) { return GetStdHandle(to == stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

bool is_usable(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

// A console window, not a file or a pipe redirected from it.
bool is_terminal(HANDLE handle) {
  DWORD mode = 0;
  return is_usable(handle) && GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

// The line for an interrupt, set before the handler is.
std::string interrupt_line;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  (void)write_all(stream::error, interrupt_line);
  // At once, from the handler's own thread: no destructor runs under the
  // threads that still decode.
  TerminateProcess(GetCurrentProcess(), 1);
  return TRUE;
}

}  // namespace

void end_on_interrupt(std::string_view line) {
  interrupt_line.assign(line);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

standard_streams prepare_standard_streams() {
  standard_streams state;
  // Bytes go out as they are: no CR before LF, on the console or in a file.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  state.output_usable = is_usable(handle_of(stream::output));
  state.output_terminal = is_terminal(handle_of(stream::output));
  state.error_terminal = is_terminal(handle_of(stream::error));
  return state;
}

std::size_t terminal_width() {
  CONSOLE_SCREEN_BUFFER_INFO about{};
  if (!GetConsoleScreenBufferInfo(handle_of(stream::error), &about)) return 80;
  const int columns = about.srWindow.Right - about.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}

write_result write_all(stream to, std::string_view bytes) {
  const HANDLE handle = handle_of(to);
  if (!is_usable(handle)) return write_result::failed;
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
      const DWORD error = GetLastError();
      return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? write_result::reader_gone : write_result::failed;
    }
    bytes.remove_prefix(written);
  }
  return write_result::written;
}

void end_as_closed_pipe() {
  // At once, as a signal would: no destructor runs under the threads that
  // still decode.
  TerminateProcess(GetCurrentProcess(), 1);
  ExitProcess(1);
}

bool terminal_reads_utf8() { return GetConsoleOutputCP() == CP_UTF8; }

bool is_terminal_lead_byte(unsigned char byte) { return IsDBCSLeadByteEx(GetConsoleOutputCP(), byte) != 0; }

namespace {

// The last part of a path, in upper case, without its extension and the
// spaces before it: what Windows takes for a device's name.
std::string device_part(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/:") == std::string::npos ? 0 : path.find_last_of("\\/:") + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name;
}

bool names_a_port(const std::string& name) {
  if (name == "AUX" || name == "PRN") return true;
  return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name[3] >= '1' &&
         name[3] <= '9';
}

}  // namespace

output_kind kind_of_output(const std::string& path) {
  const std::string device = device_part(path);
  if (names_a_port(device)) return output_kind::device;
  const bool console_name = device == "CON" || device == "CONOUT$";
  // Opened only to be asked what it is.
  const HANDLE handle = CreateFileA(console_name ? "CONOUT$" : path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return output_kind::other;
  const bool terminal = is_terminal(handle);
  CloseHandle(handle);
  return terminal ? output_kind::terminal : output_kind::other;
}

}  // namespace honmon::console_system
