#!/usr/bin/env bash
# Builds the packages (make package) and checks them as a user and an
# embedder get them: each .deb's fields and files, lintian without an error
# or a warning, the maintainer scripts,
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
  [honmonconv]="usr/bin/honmonconv usr/bin/honmonpack usr/bin/honmon
                usr/share/man/man1/honmonconv.1.gz usr/share/man/man1/honmon.1.gz usr/share/man/man1/honmon-list.1.gz
                usr/share/man/man1/honmon-check.1.gz usr/share/man/man1/honmon-extract.1.gz usr/share/man/man1/honmon-sum.1.gz
                usr/share/man/man1/honmonpack.1.gz"
  [honmonmount]="usr/bin/honmonmount usr/share/man/man1/honmonmount.1.gz"
  [libhonmon1]="libhonmon.so.1"
  [libhonmon-dev]="usr/include/honmon/honmon.hpp usr/include/honmon/honmon.h usr/include/honmon/export.h
                   honmon/honmonConfig.cmake pkgconfig/honmon.pc libhonmon.a libhonmon.so
                   usr/share/man/man3/honmon.3.gz usr/share/doc/libhonmon-dev/examples/c/set_to_file.c
                   usr/share/doc/libhonmon-dev/examples/embed/CMakeLists.txt
                   usr/share/doc/libhonmon-dev/examples/sample/dict.idx
                   usr/share/doc/libhonmon-dev/examples/sample/HONMON.expected"
  [python3-honmon]="usr/lib/python3/dist-packages/honmon/__init__.py
                    usr/lib/python3/dist-packages/honmon-[0-9.]+.dist-info/METADATA"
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
grep -q '^libhonmon 1 libhonmon1 (>= ' <<< "$(dpkg-deb -I "$packages"/libhonmon1_*.deb shlibs)" \
  || fail "libhonmon1 has no shlibs"
grep -q '^ Depends: .*libc6' <<< "$(dpkg-deb -I "$packages"/libhonmon1_*.deb)" || fail "libhonmon1 has no dependencies"
# The converter's package brings no libfuse, and suggests the mount's.
converter=$(dpkg-deb --info "$packages"/honmonconv_*.deb)
! grep -q 'fuse' <<< "$(grep -E '^ (Pre-)?Depends:|^ Recommends:' <<< "$converter")" \
  || fail "honmonconv depends on FUSE: $converter"
grep -q '^ Suggests: .*honmonmount' <<< "$converter" || fail "honmonconv does not suggest honmonmount"
grep -q '^ Depends: .*libfuse3' <<< "$(dpkg-deb --info "$packages"/honmonmount_*.deb)" \
  || fail "honmonmount does not depend on libfuse3"
# lintian: no error and no warning in any package.
lintian_status=0
lintian --fail-on error,warning "$packages"/*.deb > "$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors or warnings (above)"
# The maintainer scripts: libhonmon1 has none (its trigger runs ldconfig);
# python3-honmon's byte-compile the package once configured and remove what
# was compiled before it goes, run here with stand-ins that say how they
# were called.
for script in preinst postinst prerm postrm; do
  if dpkg-deb --ctrl-tarfile "$packages"/libhonmon1_*.deb | tar -t | grep -qx "./$script"; then
    fail "libhonmon1 has a $script"
  fi
done
mkdir "$work/scripts" "$work/stand-ins"
dpkg-deb -e "$packages"/python3-honmon_*.deb "$work/scripts"
[ -x "$work/scripts/postinst" ] && [ -x "$work/scripts/prerm" ] || fail "python3-honmon has no postinst and prerm"
for tool in py3compile py3clean; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$work/called" > "$work/stand-ins/$tool"
  chmod +x "$work/stand-ins/$tool"
done
PATH=$work/stand-ins:$PATH "$work/scripts/postinst" configure 1.0.0
PATH=$work/stand-ins:$PATH "$work/scripts/prerm" remove
[ "$(cat "$work/called")" = $'py3compile -p python3-honmon\npy3clean -p python3-honmon' ] \
  || fail "python3-honmon's scripts called: $(cat "$work/called")"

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
import hashlib, importlib.metadata, sys, honmon
assert honmon.__file__.startswith(sys.argv[3] + "/usr/lib/python3/dist-packages/honmon/"), honmon.__file__
assert importlib.metadata.version("honmon") == honmon.__version__ == honmon.version(), importlib.metadata.version("honmon")
with honmon.open(sys.argv[1]) as reader:
    data = reader.open_file().read()
assert hashlib.sha256(data).digest() == hashlib.sha256(open(sys.argv[2], "rb").read()).digest()
PYTHON
shown=$(PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -m pip show honmon 2> /dev/null) \
  || fail "pip show honmon"
grep -qx "Version: $(sed -n 's/^version = "\(.*\)"$/\1/p' "$tree/python/pyproject.toml")" <<< "$shown" \
  || fail "pip show honmon: $shown"
# CMake: honmon::honmon_shared links libhonmon.so.1, honmon::honmon_static
# (and honmon::honmon, as before) the static library, in C and in C++.
mkdir kinds
cat > kinds/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(kinds LANGUAGES C CXX)
find_package(honmon 1.1 REQUIRED)
foreach(kind shared static)
  add_executable(c_${kind} ${EXAMPLES}/c/set_to_file.c)
  target_link_libraries(c_${kind} PRIVATE honmon::honmon_${kind})
  add_executable(cxx_${kind} ${EXAMPLES}/embed/set_summary.cpp)
  target_link_libraries(cxx_${kind} PRIVATE honmon::honmon_${kind})
endforeach()
CMAKE
cmake -S kinds -B kinds/build -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" -DEXAMPLES="$examples" > kinds.log 2>&1 \
  && cmake --build kinds/build >> kinds.log 2>&1 || { cat kinds.log; fail "honmon::honmon_shared and _static"; }
for language in c cxx; do
  grep -q 'libhonmon.so.1' <<< "$(ldd kinds/build/${language}_shared)" || fail "honmon::honmon_shared ($language)"
  ! grep -q 'libhonmon' <<< "$(ldd kinds/build/${language}_static)" || fail "honmon::honmon_static ($language)"
done
./kinds/build/c_shared "$sample" out-shared > /dev/null && cmp out-shared "$expected" || fail "the honmon_shared program"
! grep -q 'libhonmon' <<< "$(ldd cmake-c/set_to_file)" || fail "honmon::honmon is no longer the static library"
# The sample the man pages' examples use, installed with the examples: they
# run on it as the pages show them.
cp -r "$examples/sample" disc
man_example() {  # the first example block of man page $1 that starts with "$ $2", without "$ "
  sed -n "\\#^\\\$ $2#,/^\\.fi/{p;/^\\.fi/q}" "$tree/man/$1" | sed '/^\.fi/d; s/\\-/-/g; s/^\$ //' | sed -n '2,$p'
}
for page_command in "honmon-list.1:honmon list disc/dict.idx" "honmonconv.1:honmonconv disc/dict.idx dictionary.bin"; do
  page=${page_command%%:*} command=${page_command#*:}
  grep -qF 'usr/share/doc/libhonmon\-dev/examples/sample' "$tree/man/$page" || fail "$page does not name the sample"
  shown=$(man_example "$page" "$command")
  [ -n "$shown" ] || fail "$page has no example of $command"
  # shellcheck disable=SC2086
  got=$(PATH=$root/usr/bin:$PATH $command) || fail "$page: $command failed"
  [ "$got" = "$shown" ] || fail "$page: $command printed"$'\n'"$got"$'\n'"instead of"$'\n'"$shown"
done
cmp dictionary.bin "$expected" || fail "honmonconv.1's example"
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
summary="$(cd "$packages" && echo *.deb) (lintian: no error, no warning) and $(basename "$tgz")"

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
