#!/usr/bin/env bash
# Installs libhonmon into a temporary prefix, once static and once shared,
# and builds the embedding example against each installed package, with
# CMake's find_package and with pkg-config; every build must summarise the
# bundled sample alike, with the size of the expected conversion.
#   tools/check-package-consumers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected_size=$(wc -c < examples/sample/HONMON.expected)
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
  # shellcheck disable=SC2046
  c++ -std=c++20 examples/embed/set_summary.cpp -o "$work/embed-pc-$kind" $(pkg-config --cflags --libs honmon) \
    -Wl,-rpath,"$prefix/lib"

  for program in "$work/embed-cmake-$kind/set_summary" "$work/embed-pc-$kind"; do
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
echo "libhonmon: find_package and pkg-config, static and shared: all four builds summarise the sample alike"
