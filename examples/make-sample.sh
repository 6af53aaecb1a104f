#!/usr/bin/env bash
# Regenerates the bundled sample from the glossary texts with the project's
# own encoder: examples/make-sample.sh [path/to/honmonpack]
#
# The index stores the data file names in upper case; on disk they are in
# lower or mixed case, as on the discs the converter was made for. The draft
# entry has start 0: it is listed, but not converted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pack=${1:-$here/../build/release/honmonpack}
out=$here/sample
text=$here/glossary

rm -rf "$out"
mkdir -p "$out"
"$pack" --block-size 2048 --index "$out/dict.idx" \
  --kind 1 --attributes 00010000 BINDING.DAT="$text/binding.txt" \
  --kind 1 --attributes 00020000 STARS.DAT="$text/stars.txt" \
  --start 0 DRAFT.DAT="$text/draft.txt" \
  --kind 2 --attributes 00030000 TYPE.DAT="$text/type.txt"
rm "$out/DRAFT.DAT"
mv "$out/BINDING.DAT" "$out/binding.dat"
mv "$out/STARS.DAT" "$out/Stars.dat"
mv "$out/TYPE.DAT" "$out/type.DAT"

# What converting the sample must give: the directory page, then the texts.
"$here/../build/release/honmonconv" "$out/dict.idx" "$out/HONMON.expected" >/dev/null
