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
for file in usr/bin/honmonconv usr/bin/honmonpack usr/share/man/man1/honmonconv.1 usr/share/man/man1/honmonpack.1 \
            usr/include/honmon/honmon.hpp honmon/honmonConfig.cmake pkgconfig/honmon.pc libhonmon.a \
            usr/share/doc/honmonconv/LICENSE; do
  grep -q "$file\$" <<< "$contents" || { echo "$deb lacks $file"; exit 1; }
done

dpkg-deb -x "$deb" "$work/deb"
mkdir "$work/tgz" && tar -xzf "$tgz" -C "$work/tgz"
for converter in "$work/deb/usr/bin/honmonconv" "$work"/tgz/*/bin/honmonconv; do
  "$converter" examples/sample/dict.idx "$work/HONMON" > /dev/null
  cmp "$work/HONMON" examples/sample/HONMON.expected
done
echo "packages: $(basename "$deb") and $(basename "$tgz") hold everything, and their converters convert the sample"
