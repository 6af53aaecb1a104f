#pragma once
// Whether this build runs under a sanitizer, which slows every run down and
// needs address space and descriptors of its own.

namespace honmon::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool under_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool under_sanitizer = true;
#else
inline constexpr bool under_sanitizer = false;
#endif
#else
inline constexpr bool under_sanitizer = false;
#endif

// The most runs of a loop that races another thread's renames, from the
// number a release build makes: a run under a sanitizer takes several times
// as long, and a quarter of the runs still meets the renames at every step.
inline constexpr int most_racing_runs(int release_runs) { return under_sanitizer ? release_runs / 4 : release_runs; }

// ThreadSanitizer alone: it cannot start threads in a child forked from a
// process with threads.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool under_thread_sanitizer = true;
#else
inline constexpr bool under_thread_sanitizer = false;
#endif
#else
inline constexpr bool under_thread_sanitizer = false;
#endif

}  // namespace honmon::testing
