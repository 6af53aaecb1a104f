#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this machine lacks to build
# and test the project: tools/install-deps.sh (as root, or with sudo).
# Nothing is installed when everything is already there.
set -euo pipefail

probe_fuzzer() {
  local probe ok
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/p.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" > /dev/null 2>&1 && ok=0 || ok=1
  rm -rf "$probe"
  return $ok
}

need=()
command -v cmake > /dev/null || need+=(cmake)
command -v g++ > /dev/null || need+=(g++)
command -v ninja > /dev/null || need+=(ninja-build)
command -v make > /dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v groff > /dev/null || need+=(groff-base)
command -v pkg-config > /dev/null || need+=(pkg-config)
command -v dpkg-shlibdeps > /dev/null || need+=(dpkg-dev)
# The Python example of the C interface, in the package-consumer check; the
# Python package's tests (pytest) and its build (python3 -m build).
[ -x /usr/bin/python3 ] || need+=(python3)
/usr/bin/python3 -c 'import pytest' 2> /dev/null || need+=(python3-pytest)
/usr/bin/python3 -c 'import build, setuptools' 2> /dev/null || need+=(python3-build python3-setuptools)
# The .deb packages' check.
command -v lintian > /dev/null || need+=(lintian)
{ command -v clang++ > /dev/null && probe_fuzzer; } || need+=(clang libclang-rt-14-dev)
[ -f /usr/include/c++/v1/vector ] || [ -f /usr/lib/llvm-14/include/c++/v1/vector ] || need+=(libc++-14-dev libc++abi-14-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# The mount: Debian's libfuse3, and fuse3 for fusermount3 (mounting and
# unmounting).
[ -f /usr/include/fuse3/fuse.h ] || need+=(libfuse3-dev)
command -v fusermount3 > /dev/null || need+=(fuse3)
# ddrescuelog reads the salvage's map back, as it reads a rescue's mapfile.
command -v ddrescuelog > /dev/null || need+=(gddrescue)
# The Windows build: MinGW-w64's compiler of the posix thread model (not the
# mingw-w64 or g++-mingw-w64-x86-64 packages, whose win32-model compiler
# lacks std::mutex), and wine to run what it builds.
command -v x86_64-w64-mingw32-g++-posix > /dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || need+=(wine wine64)
# Wine takes its code page from the locale: the test of a double-byte code
# page (cp932) runs in ja_JP.UTF-8, generated from the locales package.
[ -f /usr/share/i18n/locales/ja_JP ] && command -v localedef > /dev/null || need+=(locales)
has_japanese_locale() { locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; }
make_japanese_locale() {
  has_japanese_locale && return 0
  echo "install-deps: generating the locale ja_JP.UTF-8"
  "${sudo[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

if [ ${#need[@]} -eq 0 ]; then
  make_japanese_locale
  echo "install-deps: everything is installed"
  exit 0
fi
echo "install-deps: installing ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${need[@]}"
make_japanese_locale
