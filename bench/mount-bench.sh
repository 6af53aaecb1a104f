#!/usr/bin/env bash
# Reading the converted file in order through honmonmount, against the
# baseline mount (bench/passthrough_mount.cpp) that serves the already
# converted file as it is, with the same FUSE options; rounds alternate
# between them (A B A B), each on a fresh mount, so that neither is served
# from what the kernel cached of the other round:
#   bench/mount-bench.sh [build-dir]
# ROUNDS=N; BS=dd's read size (128K); FUSE_OPTS, -o options for both mounts
# (none); READER_OPTS, honmonmount's own -o options (none: its defaults);
# THREADS="1 2 15", honmonmount once with each number of threads that serve
# FUSE's requests (-o max_threads=N) in each round (default: its own).
# Besides the wall time, the CPU time of the serving process (user +
# system, from /proc) and its threads' context switches.
# On the bench's own set, which bench/run-bench.sh makes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
data=$here/../build/bench-data/text
rounds=${ROUNDS:-5}
bs=${BS:-128K}
fuse_opts=(${FUSE_OPTS:+-o "$FUSE_OPTS"})
reader_opts=(${READER_OPTS:+-o "$READER_OPTS"})
threads=(${THREADS:-own})
[ -f "$data/set/dict.idx" ] || { echo "no set in $data: run make bench first, which makes it"; exit 1; }
[ -e /dev/fuse ] || { echo "skipped: /dev/fuse is missing"; exit 0; }
[ -x "$build/passthrough_mount" ] || { echo "skipped: no passthrough_mount (libfuse3 missing at build time)"; exit 0; }

work=$(mktemp -d)
converted=$here/../build/bench-out/converted
mkdir -p "$(dirname "$converted")"
[ -f "$converted" ] || "$build/honmonconv" "$data/set/dict.idx" "$converted" > /dev/null
mkdir "$work/m"
trap 'fusermount3 -uz "$work/m" 2> /dev/null || true; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

# Mounts with $@, reads HONMON in order with dd, unmounts; prints seconds,
# the serving process's CPU seconds and its context switches.
timed_read() {
  "$@" "$work/m" "${fuse_opts[@]}" || exit 1
  local pid start end before after switches=0 task
  pid=$(pgrep -n -f -- " $work/m")
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  start=$(date +%s%N)
  dd if="$work/m/HONMON" of=/dev/null bs="$bs" status=none || exit 1
  end=$(date +%s%N)
  after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  for task in /proc/"$pid"/task/*; do
    switches=$((switches + $(awk '/ctxt_switches/ {s += $2} END {print s}' "$task/status")))
  done
  fusermount3 -u "$work/m" || exit 1
  awk -v ns=$((end - start)) -v a="$after" -v b="$before" -v t="$ticks" -v s="$switches" \
    'BEGIN {printf "%.4f %.3f %d\n", ns / 1e9, (a - b) / t, s}'
}
stats() { sort -g | awk '{v[NR] = $1} END {printf "%9.4f %9.4f %9.4f", v[int((NR + 1) / 2)], v[1], v[NR]}'; }
column() { tr ' ' '\n' | grep . | stats; }
whole_column() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {printf "%9d %9d %9d", v[int((NR + 1) / 2)], v[1], v[NR]}'; }

declare -A wall cpu switches
kinds=()
for t in "${threads[@]}"; do kinds+=("honmonmount-$t"); done
kinds+=(baseline)
for _ in $(seq "$rounds"); do
  for kind in "${kinds[@]}"; do
    case $kind in
      baseline) read -r w c s <<< "$(timed_read "$build/passthrough_mount" "$converted")" ;;
      honmonmount-own) read -r w c s <<< "$(timed_read "$build/honmonmount" "$data/set/dict.idx" "${reader_opts[@]}")" ;;
      *) read -r w c s <<< "$(timed_read "$build/honmonmount" "$data/set/dict.idx" "${reader_opts[@]}" \
           -o "max_threads=${kind#honmonmount-}")" ;;
    esac
    wall[$kind]+="$w "
    cpu[$kind]+="$c "
    switches[$kind]+="$s "
  done
done
printf '%-34s %29s   %29s   %29s\n' "" "wall s (median min max)" "serving CPU s" "context switches"
printf '%-34s %s   %s   %s\n' "" "($rounds rounds, dd bs=$bs;" "$(nproc) CPUs; load" "$(cut -d ' ' -f 1 /proc/loadavg))"
echo "options of both mounts: ${FUSE_OPTS:-none} (and ro, the kernel cache kept); of the reader in honmonmount: ${READER_OPTS:-none}"
name() {
  case $1 in
    baseline) echo "dd of the baseline mount's HONMON" ;;
    honmonmount-own) echo "dd of honmonmount's HONMON" ;;
    *) echo "dd of honmonmount's, ${1#honmonmount-} threads" ;;
  esac
}
for kind in "${kinds[@]}"; do
  printf '%-34s %s   %s   %s\n' "$(name "$kind")" "$(column <<< "${wall[$kind]}")" "$(column <<< "${cpu[$kind]}")" \
    "$(whole_column <<< "${switches[$kind]}")"
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for kind in "${kinds[@]}"; do
  [ "$kind" = baseline ] && continue
  awk -v a="$(median <<< "${wall[$kind]}")" -v b="$(median <<< "${wall[baseline]}")" -v n="$(name "$kind")" \
    'BEGIN {printf "ratio of medians, wall: %s / the baseline mount %.2f\n", n, a / b}'
done
