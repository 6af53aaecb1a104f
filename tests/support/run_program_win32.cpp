// Runs a program on Windows: CreateProcess with both streams on pipes (or
// standard output appended to a file), each drained by a thread of its own.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/run_program.hpp"
#include "support/start_retry.hpp"

// GCC 12 warns, wrongly, that the string appends below may overlap
// (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace honmon::testing {

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

// The test's environment with `added` (NAME=VALUE) put in, as the block
// that CreateProcess takes. Windows keeps a drive's current directory in it
// too ("=C:=C:\\dir").
std::string environment_block(const std::vector<std::string>& added) {
  std::vector<std::string> variables;
  if (char* own = GetEnvironmentStringsA()) {
    for (const char* at = own; *at != '\0'; at += std::strlen(at) + 1) variables.emplace_back(at);
    FreeEnvironmentStringsA(own);
  }
  for (const std::string& variable : added) {
    const std::string name = variable.substr(0, variable.find('=', 1) + 1);
    std::erase_if(variables, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    variables.push_back(variable);
  }
  std::string block;
  for (const std::string& variable : variables) block += variable + '\0';
  return block + '\0';
}

BOOL WINAPI let_interrupts_pass(DWORD) { return TRUE; }

// Ctrl-C or Ctrl-Break to the processes of the console, as a user sends it.
// Wine's server sends Ctrl-C only: there Ctrl-Break reaches the program as
// Windows delivers every console event, by a thread that the system starts
// in the program at kernel32's CtrlRoutine, with the event.
bool send_interrupt(HANDLE process, bool as_break) {
  const DWORD event = as_break ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
  if (GenerateConsoleCtrlEvent(event, 0)) return true;
  if (!as_break) return false;
  const FARPROC routine = GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine");
  if (routine == nullptr) return false;
  // System libraries lie at the same address in every process.
  const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(routine));
  const HANDLE thread =
      CreateRemoteThread(process, nullptr, 0, start, reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

void drain(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
}

}  // namespace

program_result run_program(const std::string& path, const std::vector<std::string>& args,
                           const run_options& options) {
  if (options.close_stdout || options.stdout_to_closed_pipe || options.terminal ||
      options.file_size_limit || options.open_files_limit || options.address_space_limit) {
    throw std::runtime_error("run_program: this option needs a POSIX system");
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  // A small pipe for a program to be interrupted: it waits in a write of
  // its listing until the test reads, so that it is still there for it.
  const DWORD out_size = options.interrupt_after_output ? 1 : 0;
  if (!CreatePipe(&out_read, &out_write, &inherit, out_size) || !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  if (!options.stdout_file.empty()) {
    // Appended to, as a shell's >> opens it: no right to read anything.
    CloseHandle(out_write);
    out_write = CreateFileA(options.stdout_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out_write == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + options.stdout_file);
  }
  std::string environment = environment_block(options.environment);

  std::string command = quoted(options.argv0.value_or(path));
  for (const std::string& arg : args) command += " " + quoted(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const auto start = std::chrono::steady_clock::now();
  // Console events reach the processes of one's own console only; the
  // test's own process lets them pass it by. A console is sought once:
  // one made by AllocConsole may have no window, and a second AllocConsole
  // fails while it is there.
  bool console = true;
  if (options.interrupt_after_output) {
    static const bool has_console = GetConsoleWindow() != nullptr || AllocConsole();
    console = has_console;
    SetConsoleCtrlHandler(let_interrupts_pass, TRUE);
  }
  const bool created = start_with_retries(
      [&] {
        return CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                              options.environment.empty() ? nullptr : environment.data(),
                              options.working_directory.empty() ? nullptr : options.working_directory.c_str(),
                              &startup, &process) != 0;
      },
      [] { return static_cast<unsigned long>(GetLastError()); }, [] { Sleep(20); });
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!created) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    throw std::runtime_error("CreateProcess failed for " + path);
  }

  program_result result;
  if (options.interrupt_after_output) {
    DWORD available = 0;
    while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && available == 0) {
      PeekNamedPipe(out_read, nullptr, 0, nullptr, &available, nullptr);
      if (available == 0) Sleep(1);
    }
    result.interrupt_not_sent = !console || !send_interrupt(process.hProcess, options.interrupt_is_break);
  }
  // After an interrupt, standard output is read only once the run has
  // ended: a run blocked on its full pipe cannot go on (and write more, or
  // fail further on) before the interrupt reaches it.
  const bool output_held = options.interrupt_after_output && !result.interrupt_not_sent;
  std::thread out_reader;
  if (!output_held) out_reader = std::thread(drain, out_read, std::ref(result.out));
  std::thread err_reader(drain, err_read, std::ref(result.err));
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeout_seconds) * 1000) == WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  if (output_held) out_reader = std::thread(drain, out_read, std::ref(result.out));
  out_reader.join();
  err_reader.join();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  result.status = static_cast<int>(status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

}  // namespace honmon::testing
