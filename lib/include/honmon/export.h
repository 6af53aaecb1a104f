/* Marks what the shared library exports; everything else stays hidden.
   Plain C, for honmon.h and the C++ headers alike. */
#ifndef HONMON_EXPORT_H
#define HONMON_EXPORT_H

/* HONMON_LOCAL keeps a part of an exported class, such as its private
   state, out of the exports all the same. */
#if defined(__GNUC__) && !defined(_WIN32)
#define HONMON_LOCAL __attribute__((visibility("hidden")))
#else
#define HONMON_LOCAL
#endif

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

#endif
