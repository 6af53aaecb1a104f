#pragma once
// The export marks (export.h), and the C++ standard the C++ headers need.
#include <honmon/export.h>

#if !defined(__cplusplus) || (__cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L))
#error "libhonmon's C++ headers need C++20 (-std=c++20): below it, include the C interface <honmon/honmon.h>"
// Nothing more is read: a missing header stops the compiler here, before
// the C++20 code would give a page of errors.
#include <honmon/c++20-needed-see-the-error-above>
#endif
