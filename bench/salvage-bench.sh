#!/usr/bin/env bash
# honmon salvage of a sound set against the conversion of it, in turn
# (A B A B ...):  bench/salvage-bench.sh [build-dir]
#
# The set is the own 1 GiB set that bench/run-bench.sh makes (8 data files
# of dictionary-like text, 16 KiB blocks; made here when missing), or SET=
# another index. ROUNDS=N pairs (default 9). Each round removes the outputs
# first, so that both write a fresh file on the same disk (build/bench-out).
# Prints each side's median, min and max wall time and the ratio salvage /
# conversion taken pair by pair (its median and spread); the target is at
# most 1.2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
out=$here/../build/bench-out
rounds=${ROUNDS:-9}
mkdir -p "$out"
set_index=${SET:-$here/../build/bench-data/text/set/dict.idx}
if [ ! -f "$set_index" ]; then
  PREPARE_ONLY=1 "$here/run-bench.sh" "$build" > /dev/null
fi
measure=$build/measure

salvage_times=()
convert_times=()
ratios=()
for _ in $(seq 1 "$rounds"); do
  rm -f "$out/salvaged.map"
  read -r s _ <<< "$("$measure" --fresh "$out/salvaged" -- "$build/honmon" salvage "$set_index" "$out/salvaged")"
  read -r c _ <<< "$("$measure" --fresh "$out/converted" -- "$build/honmonconv" "$set_index" "$out/converted")"
  salvage_times+=("$s")
  convert_times+=("$c")
  ratios+=("$(awk -v a="$s" -v b="$c" 'BEGIN { printf "%.4f", a / b }')")
done
cmp "$out/salvaged" "$out/converted"
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%8.4f %8.4f %8.4f", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
printf '%-32s %8s %8s %8s   (%s pairs, seconds; load %s)\n' run median min max "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-32s %s\n' "honmon salvage (sound set)" "$(stats "${salvage_times[@]}")"
printf '%-32s %s\n' "honmonconv" "$(stats "${convert_times[@]}")"
printf '%-32s %s\n' "  ratio, pair by pair" "$(stats "${ratios[@]}")"
