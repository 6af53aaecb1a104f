# Cross-builds for 64-bit Windows with MinGW-w64's compiler of the posix
# thread model (Debian: g++-mingw-w64-x86-64-posix), which has std::thread
# and std::mutex. The programs are linked statically: the .exe files need no
# DLL beside them. They run here under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The DLL (a build with BUILD_SHARED_LIBS) carries its C++ runtime and
# threads likewise: only libhonmon.dll goes beside a program that uses it.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the .exe files through wine: Debian's wine64
# is not on PATH.
find_program(HONMON_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT HONMON_WINE64)
  find_program(HONMON_WINE64 NAMES wine64 wine)
endif()
if(HONMON_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HONMON_WINE64})
endif()
