#pragma once
// A start of a program that fails for a passing reason is tried again: wine
// fails about one CreateProcess in 300 with ERROR_INTERNAL_ERROR (1359), and
// the next try works. Any other failure, or the last try's, is the answer.

namespace honmon::testing {

inline constexpr unsigned long passing_start_error = 1359;  // ERROR_INTERNAL_ERROR
inline constexpr int start_tries = 5;

// `start()` returns whether it started; `last_error()` the system's code
// after a failed start. `pause()` waits a little between tries.
template <class Start, class LastError, class Pause>
bool start_with_retries(Start start, LastError last_error, Pause pause) {
  for (int tried = 1;; ++tried) {
    if (start()) return true;
    if (tried == start_tries || last_error() != passing_start_error) return false;
    pause();
  }
}

}  // namespace honmon::testing
