#pragma once
// Marks what the shared library exports; everything else stays hidden.

#if defined(_WIN32) && defined(HONMON_SHARED)
#if defined(HONMON_BUILDING)
#define HONMON_API __declspec(dllexport)
#else
#define HONMON_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define HONMON_API __attribute__((visibility("default")))
#else
#define HONMON_API
#endif
