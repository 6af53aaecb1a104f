#!/usr/bin/env bash
# The mount against its peers on the same content, in rounds that alternate
# between them (A B C D A B C D ...), each on a fresh mount:
#   honmonmount          the set, decoded as it is read
#   passthrough          the converted file served as it is (bench/passthrough_mount.cpp)
#   squashfuse lz4 16K   the converted file in a squashfs image, lz4, 16 KiB blocks
#   squashfuse lz4 128K  the same, 128 KiB blocks
# and, beside them, the conversion of the set into /dev/null. For each: the
# wall time of reading the whole file in order (dd bs=128K), the CPU time
# the serving process spent on it (user + system, from /proc), and the
# rate of cold random 4 KiB reads (bench/random_reads.cpp, fresh mounts).
#   bench/squashfuse-bench.sh [build-dir]
# SET=index of the set (default: the bench's own, which `make bench` makes);
# ROUNDS=N (7); RANDOM_READS=N a round (20000). Needs Debian's squashfuse and
# squashfs-tools. Run it on calm CPUs:
#   flock /work/notes/bench.lock taskset -c 9-14 bench/squashfuse-bench.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
set_index=${SET:-$here/../build/bench-data/text/set/dict.idx}
rounds=${ROUNDS:-7}
random_reads=${RANDOM_READS:-20000}
[ -f "$set_index" ] || { echo "no set at $set_index: run make bench first, or give SET="; exit 1; }
[ -e /dev/fuse ] || { echo "skipped: /dev/fuse is missing"; exit 0; }
for tool in squashfuse mksquashfs; do
  command -v $tool > /dev/null || { echo "skipped: $tool is missing (Debian: squashfuse, squashfs-tools)"; exit 0; }
done

work=$(mktemp -d)
trap 'fusermount3 -uz "$work/m" 2> /dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/m" "$work/content"
"$build/honmonconv" "$set_index" "$work/content/HONMON" > /dev/null
size=$(stat -c %s "$work/content/HONMON")
mksquashfs "$work/content" "$work/lz4-16k.sqfs" -comp lz4 -b 16K -noappend -no-progress -quiet > /dev/null
mksquashfs "$work/content" "$work/lz4-128k.sqfs" -comp lz4 -b 128K -noappend -no-progress -quiet > /dev/null
ticks=$(getconf CLK_TCK)

mount_kind() {
  case $1 in
    honmonmount) "$build/honmonmount" "$set_index" "$work/m" ;;
    passthrough) "$build/passthrough_mount" "$work/content/HONMON" "$work/m" ;;
    sq16) squashfuse "$work/lz4-16k.sqfs" "$work/m" ;;
    sq128) squashfuse "$work/lz4-128k.sqfs" "$work/m" ;;
  esac
}
# The process that serves the mount at $work/m.
server() { pgrep -n -f -- " $work/m" || pgrep -n -f -- "$work/m"; }
cpu_seconds() { awk -v t="$ticks" '{printf "%.3f", ($14 + $15) / t}' "/proc/$1/stat"; }

# Prints "wall cpu window" for a whole read in order: seconds, seconds of
# the serving process, and the kernel's read-ahead window of the mount in
# KiB.
sequential() {
  mount_kind "$1"
  local pid start end before
  pid=$(server)
  local window
  window=$(cat "/sys/class/bdi/$(mountpoint -d "$work/m")/read_ahead_kb" 2> /dev/null || echo "?")
  before=$(cpu_seconds "$pid")
  start=$(date +%s%N)
  dd if="$work/m/HONMON" of=/dev/null bs=128K status=none
  end=$(date +%s%N)
  local after
  after=$(cpu_seconds "$pid")
  fusermount3 -u "$work/m"
  awk -v ns=$((end - start)) -v a="$after" -v b="$before" -v ra="$window" 'BEGIN {printf "%.4f %.3f %s\n", ns / 1e9, a - b, ra}'
}
random_rate() {
  mount_kind "$1"
  "$build/random_reads" "$work/m/HONMON" "$random_reads" "$2"
  fusermount3 -u "$work/m"
}
convert_cpu() {
  /usr/bin/time -f '%e %U %S' "$build/honmonconv" "$set_index" /dev/null 2>&1 > /dev/null | tail -n 1 |
    awk '{printf "%.4f %.3f\n", $1, $2 + $3}'
}

kinds=(honmonmount passthrough sq16 sq128)
declare -A wall cpu rate read_ahead
for round in $(seq "$rounds"); do
  for kind in "${kinds[@]}" convert; do
    if [ "$kind" = convert ]; then
      read -r w c <<< "$(convert_cpu)"
    else
      read -r w c read_ahead[$kind] <<< "$(sequential "$kind")"
      rate[$kind]+="$(random_rate "$kind" "$round") "
    fi
    wall[$kind]+="$w "
    cpu[$kind]+="$c "
  done
done

stats() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {printf "%10s %10s %10s", v[int((NR + 1) / 2)], v[1], v[NR]}'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
name() {
  case $1 in
    honmonmount) echo "honmonmount" ;; passthrough) echo "passthrough mount" ;;
    sq16) echo "squashfuse lz4 16K" ;; sq128) echo "squashfuse lz4 128K" ;; convert) echo "honmonconv into /dev/null" ;;
  esac
}
echo "$size bytes; $rounds rounds, interleaved, fresh mounts; CPUs $(taskset -pc $$ | sed 's/.*: //'); load $(cut -d ' ' -f 1-3 /proc/loadavg)"
printf '%-28s %32s   %32s   %32s\n' "" "dd bs=128K, wall s (med min max)" "serving CPU s (med min max)" "cold 4K reads/s (med min max)"
for kind in "${kinds[@]}" convert; do
  printf '%-28s %s   %s   %s\n' "$(name $kind)" "$(stats <<< "${wall[$kind]}")" "$(stats <<< "${cpu[$kind]}")" \
    "$( [ "$kind" = convert ] && printf '%32s' '' || stats <<< "${rate[$kind]}")"
done
ratio() { awk -v a="$(median <<< "$1")" -v b="$(median <<< "$2")" 'BEGIN {printf "%.2f", a / b}'; }
echo "the kernel's read-ahead window, KiB: $(for kind in "${kinds[@]}"; do printf '%s %s; ' "$(name "$kind")" "${read_ahead[$kind]}"; done)"
echo "ratios of medians:"
echo "  honmonmount CPU / conversion CPU:              $(ratio "${cpu[honmonmount]}" "${cpu[convert]}")   (target <= 1.2)"
echo "  honmonmount wall / passthrough wall:           $(ratio "${wall[honmonmount]}" "${wall[passthrough]}")   (target <= 1.0)"
echo "  honmonmount cold 4K rate / passthrough:        $(ratio "${rate[honmonmount]}" "${rate[passthrough]}")   (target >= 0.9)"
echo "  honmonmount cold 4K rate / squashfuse lz4 16K: $(ratio "${rate[honmonmount]}" "${rate[sq16]}")   (target >= 1.5)"
echo "  honmonmount CPU / squashfuse lz4 16K CPU:      $(ratio "${cpu[honmonmount]}" "${cpu[sq16]}")"
echo "  honmonmount CPU / squashfuse lz4 128K CPU:     $(ratio "${cpu[honmonmount]}" "${cpu[sq128]}")"
