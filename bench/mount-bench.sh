#!/usr/bin/env bash
# Reading the converted file in order through honmonmount, against the
# baseline mount (bench/passthrough_mount.cpp) that serves the already
# converted file as it is, with the same FUSE options; rounds alternate
# between the two (A B A B), each on a fresh mount, so that neither is served
# from what the kernel cached of the other round:
#   bench/mount-bench.sh [build-dir]
# ROUNDS=N; BS=dd's read size (128K); FUSE_OPTS, -o options for both mounts
# (none); READER_OPTS, honmonmount's own -o options (none: its defaults).
# On the bench's own set, which bench/run-bench.sh makes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
data=$here/../build/bench-data/text
rounds=${ROUNDS:-5}
bs=${BS:-128K}
fuse_opts=(${FUSE_OPTS:+-o "$FUSE_OPTS"})
reader_opts=(${READER_OPTS:+-o "$READER_OPTS"})
[ -f "$data/set/dict.idx" ] || { echo "no set in $data: run make bench first, which makes it"; exit 1; }
[ -e /dev/fuse ] || { echo "skipped: /dev/fuse is missing"; exit 0; }
[ -x "$build/passthrough_mount" ] || { echo "skipped: no passthrough_mount (libfuse3 missing at build time)"; exit 0; }

work=$(mktemp -d)
converted=$here/../build/bench-out/converted
mkdir -p "$(dirname "$converted")"
[ -f "$converted" ] || "$build/honmonconv" "$data/set/dict.idx" "$converted" > /dev/null
mkdir "$work/m"
trap 'fusermount3 -uz "$work/m" 2> /dev/null || true; rm -rf "$work"' EXIT

# Mounts with $@, reads HONMON in order with dd, unmounts; prints seconds.
timed_read() {
  "$@" "$work/m" "${fuse_opts[@]}" || exit 1
  local start end
  start=$(date +%s%N)
  dd if="$work/m/HONMON" of=/dev/null bs="$bs" status=none || exit 1
  end=$(date +%s%N)
  fusermount3 -u "$work/m" || exit 1
  awk -v ns=$((end - start)) 'BEGIN {printf "%.4f\n", ns / 1e9}'
}
stats() { sort -g | awk '{v[NR] = $1} END {printf "%9.4f %9.4f %9.4f", v[int((NR + 1) / 2)], v[1], v[NR]}'; }

reader=()
baseline=()
for _ in $(seq "$rounds"); do
  reader+=("$(timed_read "$build/honmonmount" "$data/set/dict.idx" "${reader_opts[@]}")") || exit 1
  baseline+=("$(timed_read "$build/passthrough_mount" "$converted")") || exit 1
done
printf '%-40s %9s %9s %9s   (%s rounds, seconds, dd bs=%s; %s CPUs)\n' run median min max "$rounds" "$bs" "$(nproc)"
echo "options of both mounts: ${FUSE_OPTS:-none} (and ro, max_idle_threads=10, the kernel cache kept); of the reader in honmonmount: ${READER_OPTS:-none}"
printf '%-40s %s\n' "dd of honmonmount's HONMON" "$(printf '%s\n' "${reader[@]}" | stats)"
printf '%-40s %s\n' "dd of the baseline mount's HONMON" "$(printf '%s\n' "${baseline[@]}" | stats)"
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
awk -v a="$(median "${reader[@]}")" -v b="$(median "${baseline[@]}")" \
  'BEGIN {printf "ratio of medians: honmonmount / baseline mount %.2f\n", a / b}'
