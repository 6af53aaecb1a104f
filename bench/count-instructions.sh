#!/usr/bin/env bash
# Counts the fast decoder's instructions per decoded byte with callgrind,
# which counts instructions exactly whatever else the machine is doing:
#   bench/count-instructions.sh [build-dir] [MiB]
set -euo pipefail
build=${1:-build/release}
mib=${2:-32}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect='honmon::decode_block*' \
  --dump-instr=no "$build/decoder_bench" --fast-only --mib "$mib" > "$out/decoded" 2>/dev/null
total=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
bytes=$(awk '{s += $(NF-1)} END {print s}' "$out/decoded")
cat "$out/decoded"
echo "all three sets together: $total instructions for $bytes bytes"
awk -v t="$total" -v b="$bytes" 'BEGIN {printf "%.2f instructions per decoded byte\n", t / b}'
