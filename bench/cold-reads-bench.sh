#!/usr/bin/env bash
# Cold random 4 KiB reads through honmonmount of one or more builds and
# through the passthrough mount of the converted file, the kinds in turn in
# each round (A B C A B C ...), each on a fresh mount, with the ratios taken
# within each round: the rates of cold reads vary twofold on a busy machine,
# so a ratio of two medians says less than the medians of the ratios.
#   bench/cold-reads-bench.sh BUILD-DIR [OTHER-BUILD-DIR ...]
# The first build's honmonconv, passthrough_mount and random_reads serve
# every kind. SET=index of the set (the bench's own, which `make bench`
# makes); ROUNDS=N (15); RANDOM_READS=N a round (20000). Besides the rate,
# the serving process's CPU time (user + system, from /proc) and its
# threads' context switches for the round's reads. Pin it, as the mounts
# inherit the CPUs: taskset -c 9-14 bench/cold-reads-bench.sh build/release ../old/build/release
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD-DIR [OTHER-BUILD-DIR ...]"; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)"); done
first=${builds[0]}
set_index=${SET:-$here/../build/bench-data/text/set/dict.idx}
rounds=${ROUNDS:-15}
random_reads=${RANDOM_READS:-20000}
[ -f "$set_index" ] || { echo "no set at $set_index: run make bench first, or give SET="; exit 1; }
[ -e /dev/fuse ] || { echo "skipped: /dev/fuse is missing"; exit 0; }
[ -x "$first/passthrough_mount" ] || { echo "skipped: no passthrough_mount (libfuse3 missing at build time)"; exit 0; }

work=$(mktemp -d)
trap 'fusermount3 -uz "$work/m" 2> /dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/m"
"$first/honmonconv" "$set_index" "$work/HONMON" > /dev/null
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ {s += $2} END {print s}'; }
# Mounts kind $1 (a build's number, or "pass"), reads, unmounts; prints
# "rate cpu_ms switches".
cold_reads() {
  if [ "$1" = pass ]; then
    "$first/passthrough_mount" "$work/HONMON" "$work/m"
  else
    "${builds[$1]}/honmonmount" "$set_index" "$work/m"
  fi
  local pid before_cpu before_switches rate
  pid=$(pgrep -n -f -- " $work/m")
  before_cpu=$(cpu_ticks "$pid")
  before_switches=$(switches "$pid")
  rate=$("$first/random_reads" "$work/m/HONMON" "$random_reads" "$2")
  echo "$rate $((($(cpu_ticks "$pid") - before_cpu) * 1000 / ticks)) $(($(switches "$pid") - before_switches))"
  fusermount3 -u "$work/m"
}

kinds=()
for i in "${!builds[@]}"; do kinds+=("$i"); done
kinds+=(pass)
declare -A rate cpu switched
for round in $(seq "$rounds"); do
  for kind in "${kinds[@]}"; do
    read -r r c s <<< "$(cold_reads "$kind" "$round")"
    rate[$kind]+="$r "
    cpu[$kind]+="$c "
    switched[$kind]+="$s "
  done
done

stats() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {printf "%8s %8s %8s", v[int((NR + 1) / 2)], v[1], v[NR]}'; }
name() { if [ "$1" = pass ]; then echo "passthrough mount"; else echo "honmonmount of ${builds[$1]}"; fi; }
echo "$rounds rounds of $random_reads cold 4 KiB reads, kinds in turn, fresh mounts; CPUs $(taskset -pc $$ | sed 's/.*: //'); load $(cut -d ' ' -f 1-3 /proc/loadavg)"
printf '%-50s %26s   %26s   %26s\n' "" "reads/s (med min max)" "serving CPU ms" "context switches"
for kind in "${kinds[@]}"; do
  printf '%-50s %s   %s   %s\n' "$(name "$kind")" "$(stats <<< "${rate[$kind]}")" "$(stats <<< "${cpu[$kind]}")" \
    "$(stats <<< "${switched[$kind]}")"
done
# The ratio of two kinds' rates within each round: median, min, max.
paired() {
  paste -d ' ' <(tr ' ' '\n' <<< "${rate[$1]}" | grep .) <(tr ' ' '\n' <<< "${rate[$2]}" | grep .) |
    awk '{printf "%.3f\n", $1 / $2}' | sort -g | awk '{v[NR] = $1} END {printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR]}'
}
echo "ratios of rates within each round, median (min-max):"
for kind in "${kinds[@]}"; do
  [ "$kind" = pass ] && continue
  echo "  build $((kind + 1)) / the passthrough mount: $(paired "$kind" pass)"
  [ "$kind" = 0 ] || echo "  build 1 / build $((kind + 1)): $(paired 0 "$kind")"
done
