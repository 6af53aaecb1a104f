#!/usr/bin/env bash
# Installs libhonmon into a temporary prefix, once static and once shared,
# and embeds it as programs outside the tree do: the C++ example with
# CMake's find_package (setting no C++ standard of its own) and with
# pkg-config, the C example, the Python example through ctypes, and a C++
# program built with clang and libc++ through the C interface. Every one
# must summarise the bundled sample alike. Then what a package must get
# right beside: a static library that links into a plugin, an installed
# program that finds the shared library, the exported symbols against
# lib/exported-symbols.txt, the headers' thread contract, the failures'
# reasons, the README's list of dependencies, and, where MinGW-w64 and wine
# are installed, the Windows DLL with its import library.
#   tools/check-package-consumers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=$root/examples/sample/dict.idx
expected_size=$(wc -c < examples/sample/HONMON.expected)
# The reader example's 40 bytes across the end of the directory page, as od
# prints them.
expected_bytes="40 bytes at 2030:$(od -An -tx1 -v -j 2030 -N 40 examples/sample/HONMON.expected | tr -s ' \n' ' ' | sed 's/ $//')"
jobs=$(nproc)
fail() {
  echo "check-package-consumers: $*" >&2
  exit 1
}

# The README names every package that tools/install-deps.sh may install.
for package in $(sed -n 's/.*need+=(\([^)]*\)).*/\1/p' tools/install-deps.sh); do
  grep -q "\`$package\`" README.md || fail "README.md does not list $package, which tools/install-deps.sh installs"
done

# Runs a summarising program ($@) on the sample; its summary must match
# the first one's, and give the expected conversion's size. The programs of
# the C interface also read the sample in place: where its live entries lie,
# and 16 bytes across the border of the first two.
summaries=()
in_place="range of entry 0: 2048 to 2738
range of entry 1: 2738 to 3314
range of entry 3: 3314 to 3898
bytes at 2730:$(od -An -tx1 -j 2730 -N 16 examples/sample/HONMON.expected | tr -s ' \n' ' ' | sed 's/ $//')"
summarise() {
  local summary
  summary=$("$@") || fail "$*: failed"
  grep -q "^output $expected_size bytes" <<< "$summary" || fail "$*: $summary"
  if grep -q '^range of' <<< "$summary"; then
    [ "$(grep -E '^(range of|bytes at)' <<< "$summary")" = "$in_place" ] || fail "$* read in place: $summary"
    summary=$(grep -Ev '^(range of|bytes at)' <<< "$summary")
  fi
  summaries+=("$summary")
  [ "$summary" = "${summaries[0]}" ] || fail "$* summarises the sample otherwise than ${summaries[0]%%$'\n'*}..."
}

cflags=(-Wall -Wextra -Wpedantic -Werror)
for kind in static shared; do
  shared=$([ $kind = shared ] && echo ON || echo OFF)
  build=$work/build-$kind
  prefix=$work/prefix-$kind
  if [ $kind = static ] && [ -f build/release/CMakeCache.txt ]; then
    # The release build is the static one: brought up to date, not built again.
    build=build/release
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
      -DHONMON_WERROR=ON -DHONMON_BUILD_TESTS=OFF -DHONMON_BUILD_BENCH=OFF > /dev/null
  fi
  cmake --build "$build" -j "$jobs" > /dev/null
  cmake --install "$build" --prefix "$prefix" > /dev/null
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  # shellcheck disable=SC2207
  honmon=($(pkg-config --cflags --libs honmon))
  run_path=(-Wl,-rpath,"$prefix/lib")

  # The C++ example, whose CMake project sets no C++ standard: the package
  # asks for the one its headers need.
  cmake -S examples/embed -B "$work/embed-cmake-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
  cmake --build "$work/embed-cmake-$kind" > /dev/null || fail "examples/embed does not build with find_package ($kind)"
  summarise "$work/embed-cmake-$kind/set_summary" "$sample"
  # The kind by its own name too: honmon::honmon_static, honmon::honmon_shared.
  mkdir "$work/by-kind-$kind"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(by_kind LANGUAGES C CXX)' \
    'find_package(honmon 1.1 REQUIRED)' "add_executable(set_summary $root/examples/embed/set_summary.cpp)" \
    "target_link_libraries(set_summary PRIVATE honmon::honmon_$kind)" > "$work/by-kind-$kind/CMakeLists.txt"
  cmake -S "$work/by-kind-$kind" -B "$work/by-kind-$kind/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null \
    && cmake --build "$work/by-kind-$kind/build" > /dev/null || fail "honmon::honmon_$kind does not build"
  summarise "$work/by-kind-$kind/build/set_summary" "$sample"
  c++ -std=c++20 "${cflags[@]}" examples/embed/set_summary.cpp -o "$work/embed-pc-$kind" "${honmon[@]}" "${run_path[@]}"
  summarise "$work/embed-pc-$kind" "$sample"
  # The C++ reader example: the set's size and bytes read in place.
  c++ -std=c++20 "${cflags[@]}" examples/embed/read_in_place.cpp -o "$work/read-pc-$kind" "${honmon[@]}" \
    "${run_path[@]}"
  for program in "$work/embed-cmake-$kind/read_in_place" "$work/read-pc-$kind"; do
    read=$("$program" "$sample" 2030 40) || fail "$program failed"
    grep -qx "size $expected_size" <<< "$read" || fail "$program: $read"
    grep -qxF "$expected_bytes" <<< "$read" || fail "$program read in place: $read"
  done
  # The C example, by the C compiler alone.
  cc -std=c99 "${cflags[@]}" examples/c/set_to_file.c -o "$work/c-$kind" "${honmon[@]}" "${run_path[@]}"
  summarise "$work/c-$kind" "$sample" "$work/HONMON-c-$kind"
  cmp "$work/HONMON-c-$kind" examples/sample/HONMON.expected || fail "the C example's output differs ($kind)"

  if [ $kind = static ]; then
    # The static library links into a plugin, a shared object of its own.
    cat > "$work/plugin.cpp" <<'EOF'
#include <honmon/honmon.hpp>
extern "C" __attribute__((visibility("default"))) unsigned long output_size(const char* index_path) {
  honmon::memory_sink output;
  return honmon::convert_set(index_path, output).ok() ? output.bytes().size() : 0;
}
EOF
    c++ -std=c++20 -shared -fPIC -fvisibility=hidden "$work/plugin.cpp" -o "$work/plugin.so" "${honmon[@]}" \
      || fail "the static library does not link into a shared object"
    size=$(python3 -c 'import ctypes, sys
plugin = ctypes.CDLL(sys.argv[1]); plugin.output_size.restype = ctypes.c_ulong
print(plugin.output_size(sys.argv[2].encode()))' "$work/plugin.so" "$sample")
    [ "$size" = "$expected_size" ] || fail "the plugin converted the sample into $size bytes"
    continue
  fi

  lib=$(ls "$prefix"/lib/libhonmon.so.*.*)
  # Python, through ctypes from the standard library.
  summarise python3 examples/python/set_summary.py "$lib" "$sample"
  # C++ with clang and libc++, against the library built with g++ and
  # libstdc++, through the C interface.
  clang++ -stdlib=libc++ -std=c++17 "${cflags[@]}" examples/cxx-via-c/set_summary.cpp -o "$work/libcxx" \
    "${honmon[@]}" "${run_path[@]}"
  grep -q 'libc++\.so' <<< "$(ldd "$work/libcxx")" || fail "$work/libcxx is not linked with libc++"
  summarise "$work/libcxx" "$sample"

  # An installed program finds the library of its own prefix.
  env -u LD_LIBRARY_PATH "$prefix/bin/honmonconv" "$sample" "$work/HONMON-installed" > /dev/null \
    || fail "the installed honmonconv does not run from its prefix"
  cmp "$work/HONMON-installed" examples/sample/HONMON.expected

  # The library exports exactly the symbols listed in the tree: the C
  # interface (honmon_*) and the C++ API (honmon::), nothing else.
  nm -D --defined-only --format=posix "$lib" | awk '{print $1}' | LC_ALL=C sort > "$work/exported"
  if ! grep -v '^#' lib/exported-symbols.txt | diff -u - "$work/exported"; then
    fail "$lib exports other symbols than lib/exported-symbols.txt lists (above: - missing, + unlisted)"
  fi
  c++filt < "$work/exported" | grep -Ev '^honmon_|^(typeinfo for |typeinfo name for |vtable for )?honmon::' \
    && fail "lib/exported-symbols.txt lists symbols outside the API (above)"
  grep -q 'SONAME *libhonmon.so.1' <<< "$(objdump -p "$lib")" || fail "$lib: no SONAME libhonmon.so.1"

  # Every failure names what it concerns and the system's reason.
  for program in "$work/embed-pc-$kind" "$work/libcxx"; do
    message=$("$program" "$work/no-such.idx" 2>&1) && fail "$program converted a missing index"
    grep -q "index_not_opened: $work/no-such.idx: No such file or directory" <<< "$message" \
      || fail "$program: a missing index gave: $message"
  done

  # The installed headers say on which threads the callbacks run, and do
  # not promise one thread for calls that come from the workers.
  for header in "$prefix"/include/honmon/honmon.hpp "$prefix"/include/honmon/honmon.h; do
    [ -f "$header" ] || fail "$header is not installed"
    grep -qi 'from one thread' "$header" && fail "$header promises calls from one thread"
    for call in data_file_opened 'append|honmon_write_fn' 'read_at|honmon_read_fn'; do
      grep -Eq "($call) .*(the caller's|any decoding thread)" "$header" || fail "$header does not say which threads call $call"
    done
  done
done
summary="find_package, pkg-config, C, Python and libc++ consumers, static and shared: all summarise the sample alike"

# Windows: the DLL and its import library, a C program linked against them,
# run under wine.
if command -v x86_64-w64-mingw32-gcc-posix > /dev/null && [ -x /usr/lib/wine/wine64 ]; then
  build=$work/build-windows
  prefix=$work/prefix-windows
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DHONMON_WERROR=ON -DHONMON_BUILD_TESTS=OFF \
    -DHONMON_BUILD_BENCH=OFF > /dev/null
  cmake --build "$build" -j "$jobs" > /dev/null
  cmake --install "$build" --prefix "$prefix" > /dev/null
  [ -f "$prefix/bin/libhonmon.dll" ] || fail "no bin/libhonmon.dll installed"
  [ -f "$prefix/lib/libhonmon.dll.a" ] || fail "no import library lib/libhonmon.dll.a installed"
  x86_64-w64-mingw32-gcc-posix -std=c99 "${cflags[@]}" -DHONMON_SHARED -I"$prefix/include" examples/c/set_to_file.c \
    -o "$prefix/bin/set_to_file.exe" -L"$prefix/lib" -lhonmon
  grep -q 'DLL Name: libhonmon.dll' <<< "$(x86_64-w64-mingw32-objdump -p "$prefix/bin/set_to_file.exe")" \
    || fail "set_to_file.exe does not use libhonmon.dll"
  # (A C program's standard output on Windows ends its lines in CR LF.)
  result=$(WINEDEBUG=-all /usr/lib/wine/wine64 "$prefix/bin/set_to_file.exe" "$sample" "$work/HONMON-windows" \
    | tr -d '\r') || fail "the C example failed under wine: $result"
  grep -q "^output $expected_size bytes" <<< "$result" || fail "under wine: $result"
  grep -qxF "${in_place##*$'\n'}" <<< "$result" || fail "under wine, read in place: $result"
  cmp "$work/HONMON-windows" examples/sample/HONMON.expected
  summary="$summary; the Windows DLL under wine too"
fi
echo "libhonmon: $summary"
