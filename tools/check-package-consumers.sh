#!/usr/bin/env bash
# Installs libhonmon into a temporary prefix, once static and once shared,
# and builds the embedding example against each installed package, with
# CMake's find_package and with pkg-config; every build must summarise the
# bundled sample alike, with the size of the expected conversion, and read
# the expected conversion's bytes at an offset in place.
#   tools/check-package-consumers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected_size=$(wc -c < examples/sample/HONMON.expected)
# 40 bytes across the end of the directory page, as od prints them.
expected_bytes="40 bytes at 2030:$(od -An -tx1 -v -j 2030 -N 40 examples/sample/HONMON.expected | tr -s ' \n' ' ' | sed 's/ $//')"
jobs=$(nproc)

summaries=()
for kind in static shared; do
  shared=$([ $kind = shared ] && echo ON || echo OFF)
  build=$work/build-$kind
  prefix=$work/prefix-$kind
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
    -DHONMON_WERROR=ON -DHONMON_BUILD_TESTS=OFF -DHONMON_BUILD_BENCH=OFF > /dev/null
  cmake --build "$build" -j "$jobs" > /dev/null
  cmake --install "$build" --prefix "$prefix" > /dev/null

  cmake -S examples/embed -B "$work/embed-cmake-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
  cmake --build "$work/embed-cmake-$kind" > /dev/null
  PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  export PKG_CONFIG_PATH
  for example in set_summary read_in_place; do
    # shellcheck disable=SC2046
    c++ -std=c++20 examples/embed/$example.cpp -o "$work/embed-pc-$kind-$example" \
      $(pkg-config --cflags --libs honmon) -Wl,-rpath,"$prefix/lib"
  done

  for program in "$work/embed-cmake-$kind/read_in_place" "$work/embed-pc-$kind-read_in_place"; do
    read=$(LD_LIBRARY_PATH=$prefix/lib "$program" "$root/examples/sample/dict.idx" 2030 40)
    grep -qx "size $expected_size" <<< "$read" || { echo "$program: $read"; exit 1; }
    grep -qxF "$expected_bytes" <<< "$read" || { echo "$program: $read"; echo "expected: $expected_bytes"; exit 1; }
  done
  for program in "$work/embed-cmake-$kind/set_summary" "$work/embed-pc-$kind-set_summary"; do
    summary=$(LD_LIBRARY_PATH=$prefix/lib "$program" "$root/examples/sample/dict.idx")
    grep -q "^output $expected_size bytes" <<< "$summary" || { echo "$program: $summary"; exit 1; }
    summaries+=("$summary")
  done
  if [ $kind = shared ]; then
    # Only the API is exported.
    lib=$(ls "$prefix"/lib/libhonmon.so.* | head -n 1)
    if nm -D --defined-only "$lib" | grep -q 'platform'; then
      echo "$lib exports internal symbols"; exit 1
    fi
    objdump -p "$lib" | grep -q 'SONAME *libhonmon.so.1' || { echo "$lib: no SONAME libhonmon.so.1"; exit 1; }
  fi
done
for summary in "${summaries[@]}"; do
  [ "$summary" = "${summaries[0]}" ] || { echo "the builds disagree"; exit 1; }
done
echo "libhonmon: find_package and pkg-config, static and shared: all four builds summarise the sample alike and read it in place"
