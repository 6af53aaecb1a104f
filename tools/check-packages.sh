#!/usr/bin/env bash
# Builds the packages (make package) and checks them as a user and an
# embedder get them: each .deb's fields and files, lintian without an error,
# and then, with every .deb unpacked into a scratch root and from outside the
# tree, the installed programs on the sample, a C program through
# pkg-config, a C-only and a C++ CMake project, a libc++ program, and a
# Python script of the installed honmon package; the Python package's build
# (python3 -m build), the .tar.gz, and the Windows .zip with its honmon.pc:
#   tools/check-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-packages: $*" >&2
  exit 1
}
make package > "$work/package.log" 2>&1 || { cat "$work/package.log"; exit 1; }
packages=build/package/packages
expected=$tree/examples/sample/HONMON.expected

# Each package: its fields, and the files it must hold.
declare -A holds=(
  [honmonconv]="usr/bin/honmonconv usr/bin/honmonpack usr/bin/honmonmount usr/bin/honmon
                usr/share/man/man1/honmonconv.1.gz usr/share/man/man1/honmon.1.gz usr/share/man/man1/honmon-list.1.gz
                usr/share/man/man1/honmon-check.1.gz usr/share/man/man1/honmon-extract.1.gz usr/share/man/man1/honmon-sum.1.gz
                usr/share/man/man1/honmonpack.1.gz usr/share/man/man1/honmonmount.1.gz"
  [libhonmon1]="libhonmon.so.1"
  [libhonmon-dev]="usr/include/honmon/honmon.hpp usr/include/honmon/honmon.h usr/include/honmon/export.h
                   honmon/honmonConfig.cmake pkgconfig/honmon.pc libhonmon.a libhonmon.so
                   usr/share/man/man3/honmon.3.gz usr/share/doc/libhonmon-dev/examples/c/set_to_file.c
                   usr/share/doc/libhonmon-dev/examples/embed/CMakeLists.txt"
  [python3-honmon]="usr/lib/python3/dist-packages/honmon/__init__.py"
)
mkdir "$work/root"
for package in "${!holds[@]}"; do
  deb=$(ls "$packages/${package}"_*.deb) || fail "no $package package"
  info=$(dpkg-deb --info "$deb")
  for field in Package Version Architecture Maintainer Section Description; do
    grep -q "^ $field: ." <<< "$info" || fail "$deb: no $field field"
  done
  contents=$(dpkg-deb --contents "$deb")
  for file in ${holds[$package]} "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"; do
    grep -Eq "$file( -> .*)?\$" <<< "$contents" || fail "$deb lacks $file"
  done
  dpkg-deb -x "$deb" "$work/root"
done
grep -q '^ Depends: .*libhonmon1 (= ' <<< "$(dpkg-deb --info "$packages"/libhonmon-dev_*.deb)" \
  || fail "libhonmon-dev does not depend on its libhonmon1"
grep -q '^libhonmon 1 libhonmon1' <<< "$(dpkg-deb -I "$packages"/libhonmon1_*.deb shlibs)" \
  || fail "libhonmon1 has no shlibs"
# lintian: no error in any package (warnings are printed, not fatal).
lintian_status=0
lintian --fail-on error "$packages"/*.deb > "$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (above)"

# From outside the tree, against the unpacked root alone.
root=$work/root
libdir=$(dirname "$(find "$root" -name libhonmon.so.1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig LD_LIBRARY_PATH=$libdir
mkdir "$work/outside" && cp -r examples/sample "$work/outside/sample"
cd "$work/outside"
sample=$work/outside/sample/dict.idx
"$root/usr/bin/honmonconv" "$sample" HONMON > /dev/null && cmp HONMON "$expected" || fail "the packaged honmonconv"
[ "$("$root/usr/bin/honmon" check "$sample")" = "$sample: whole, 4 entries (3 live), 3898 bytes converted" ] \
  || fail "the packaged honmon check"
cflags=(-Wall -Wextra -Wpedantic -Werror)
examples=$root/usr/share/doc/libhonmon-dev/examples
# shellcheck disable=SC2207
honmon=($(pkg-config --cflags --libs honmon))
# C through pkg-config: the shared library.
cc -std=c99 "${cflags[@]}" "$examples/c/set_to_file.c" -o c-pkg-config "${honmon[@]}"
grep -q 'libhonmon.so.1' <<< "$(ldd c-pkg-config)" || fail "the C program does not use libhonmon.so.1"
./c-pkg-config "$sample" out-c > /dev/null && cmp out-c "$expected" || fail "the C program (pkg-config)"
# A C-only CMake project and a C++ one, the installed examples as they are.
for project in c embed; do
  cmake -S "$examples/$project" -B "cmake-$project" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" > "cmake-$project.log" 2>&1 \
    && cmake --build "cmake-$project" >> "cmake-$project.log" 2>&1 || { cat "cmake-$project.log"; fail "examples/$project with CMake"; }
done
./cmake-c/set_to_file "$sample" out-cmake-c > /dev/null && cmp out-cmake-c "$expected" || fail "the C-only CMake program"
./cmake-embed/set_summary "$sample" | grep -q "^output $(wc -c < "$expected") bytes" || fail "the C++ CMake program"
# C++ with clang and libc++, through pkg-config.
clang++ -stdlib=libc++ -std=c++17 "${cflags[@]}" "$examples/cxx-via-c/set_summary.cpp" -o libcxx "${honmon[@]}"
grep -q 'libc++\.so' <<< "$(ldd libcxx)" || fail "the libc++ program is not linked with libc++"
./libcxx "$sample" | grep -q "^output $(wc -c < "$expected") bytes" || fail "the libc++ program"
# C++ below C++20: one error, and it says so.
echo '#include <honmon/honmon.hpp>' > old.cpp
if c++ -std=c++17 -fsyntax-only $(pkg-config --cflags honmon) old.cpp 2> old.err; then fail "C++17 took the C++ headers"; fi
grep -q 'need C++20' old.err || fail "C++17 got: $(cat old.err)"
# Python: the installed package, finding libhonmon.so.1 as the system does.
PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 - "$sample" "$expected" "$root" <<'PYTHON' \
  || fail "python3-honmon"
import hashlib, sys, honmon
assert honmon.__file__.startswith(sys.argv[3] + "/usr/lib/python3/dist-packages/honmon/"), honmon.__file__
with honmon.open(sys.argv[1]) as reader:
    data = reader.open_file().read()
assert hashlib.sha256(data).digest() == hashlib.sha256(open(sys.argv[2], "rb").read()).digest()
PYTHON
cd "$tree"

# The Python package builds as a wheel and an sdist, without the network.
cp -r python "$work/python"
/usr/bin/python3 -m build --no-isolation --outdir "$work/dist" "$work/python" > "$work/python-build.log" 2>&1 \
  || { cat "$work/python-build.log"; fail "python3 -m build"; }
unzip -l "$work"/dist/honmon-*.whl | grep -q 'honmon/_reader.py' || fail "the wheel lacks the package"

# The .tar.gz holds the whole tree, and its converter converts the sample.
tgz=$(ls "$packages"/honmonconv-*.tar.gz)
mkdir "$work/tgz" && tar -xzf "$tgz" -C "$work/tgz"
"$work"/tgz/*/bin/honmonconv examples/sample/dict.idx "$work/HONMON" > /dev/null
cmp "$work/HONMON" "$expected"
summary="$(cd "$packages" && echo *.deb) (lintian: no error) and $(basename "$tgz")"

# The Windows download, where MinGW-w64 made one: the programs, the README,
# the Windows rules and the licence, and the library with a honmon.pc that
# names every library a static link needs (a C program links with it);
# its converter converts the sample under wine.
if zip=$(ls "$packages"/honmonconv-*-Windows-*.zip 2> /dev/null); then
  listing=$(unzip -l "$zip")
  for file in bin/honmonconv.exe bin/honmonpack.exe bin/honmon.exe doc/honmonconv/README.md doc/honmonconv/LICENSE \
              README-Windows.txt lib/pkgconfig/honmon.pc lib/libhonmon.a; do
    grep -q "$file\$" <<< "$listing" || fail "$zip lacks $file"
  done
  mkdir "$work/zip" && unzip -q "$zip" -d "$work/zip"
  windows_pc=$(ls "$work"/zip/*/lib/pkgconfig/honmon.pc)
  # shellcheck disable=SC2207
  windows_flags=($(PKG_CONFIG_PATH=$(dirname "$windows_pc") pkg-config --cflags --libs honmon))
  x86_64-w64-mingw32-gcc-posix -std=c99 "${cflags[@]}" examples/c/set_to_file.c -o "$work/zip/set_to_file.exe" \
    "${windows_flags[@]}" -static || fail "a C program does not link with the Windows honmon.pc"
  if [ -x /usr/lib/wine/wine64 ]; then
    WINEDEBUG=-all /usr/lib/wine/wine64 "$work"/zip/*/bin/honmonconv.exe examples/sample/dict.idx "$work/HONMON.win" > /dev/null
    cmp "$work/HONMON.win" "$expected"
  fi
  summary="$summary and $(basename "$zip")"
fi
echo "packages: $summary hold everything; installed, their programs, C, CMake, libc++ and Python consumers work"
