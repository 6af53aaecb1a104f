#!/usr/bin/env bash
# Counts the fast decoder's instructions per decoded byte with callgrind,
# which counts instructions exactly whatever else the machine is doing:
#   bench/count-instructions.sh [build-dir] [MiB]
set -euo pipefail
build=${1:-build/release}
mib=${2:-32}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for set in text nearest zero fifteen; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$set.cg" --toggle-collect='*decode_all*' \
    "$build/decoder_bench" --fast-only --mib "$mib" --set "$set" > "$out/$set.txt" 2>/dev/null
  total=$(callgrind_annotate "$out/$set.cg" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  bytes=$(awk '{print $(NF-1)}' "$out/$set.txt")
  awk -v s="$(cut -c1-22 "$out/$set.txt")" -v t="$total" -v b="$bytes" \
    'BEGIN {printf "%s %12d instructions for %11d bytes: %.2f per byte\n", s, t, b, t / b}'
done
