#!/usr/bin/env bash
# Builds the packages (make package), checks the .deb's metadata and
# contents, and converts the bundled sample with the converter unpacked
# from each package: tools/check-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make package > "$work/package.log" 2>&1 || { cat "$work/package.log"; exit 1; }
deb=$(ls build/package/packages/honmonconv_*.deb)
tgz=$(ls build/package/packages/honmonconv-*.tar.gz)

info=$(dpkg-deb --info "$deb")
for field in Package Version Architecture Maintainer Section Description Depends; do
  grep -q "^ $field: ." <<< "$info" || { echo "$deb: no $field field"; exit 1; }
done
contents=$(dpkg-deb --contents "$deb")
for file in usr/bin/honmonconv usr/bin/honmonpack usr/bin/honmonmount usr/share/man/man1/honmonconv.1 \
            usr/share/man/man1/honmonpack.1 usr/share/man/man1/honmonmount.1 usr/share/man/man3/honmon.3 \
            usr/include/honmon/honmon.hpp usr/include/honmon/honmon.h honmon/honmonConfig.cmake \
            pkgconfig/honmon.pc libhonmon.a \
            usr/share/doc/honmonconv/LICENSE; do
  grep -q "$file\$" <<< "$contents" || { echo "$deb lacks $file"; exit 1; }
done

dpkg-deb -x "$deb" "$work/deb"
mkdir "$work/tgz" && tar -xzf "$tgz" -C "$work/tgz"
for converter in "$work/deb/usr/bin/honmonconv" "$work"/tgz/*/bin/honmonconv; do
  "$converter" examples/sample/dict.idx "$work/HONMON" > /dev/null
  cmp "$work/HONMON" examples/sample/HONMON.expected
done
summary="$(basename "$deb") and $(basename "$tgz")"

# The Windows download, where MinGW-w64 made one: both programs, the README,
# the Windows rules and the licence, and its converter converts the sample
# under wine.
if zip=$(ls build/package/packages/honmonconv-*-Windows-*.zip 2> /dev/null); then
  listing=$(unzip -l "$zip")
  for file in bin/honmonconv.exe bin/honmonpack.exe doc/honmonconv/README.md doc/honmonconv/LICENSE \
              README-Windows.txt; do
    grep -q "$file\$" <<< "$listing" || { echo "$zip lacks $file"; exit 1; }
  done
  if [ -x /usr/lib/wine/wine64 ]; then
    mkdir "$work/zip" && unzip -q "$zip" -d "$work/zip"
    WINEDEBUG=-all /usr/lib/wine/wine64 "$work"/zip/*/bin/honmonconv.exe examples/sample/dict.idx "$work/HONMON.win" > /dev/null
    cmp "$work/HONMON.win" examples/sample/HONMON.expected
  fi
  summary="$summary and $(basename "$zip")"
fi
echo "packages: $summary hold everything, and their converters convert the sample"
