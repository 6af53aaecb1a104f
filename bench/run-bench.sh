#!/usr/bin/env bash
# The whole converter against the cost of writing its output, side by side
# in one run:  bench/run-bench.sh [build-dir]   (make bench)
#
# Every row compares two commands, run in turn (A B A B ...), and prints
# each one's median, min and max, the slowest round over the median, and the
# ratio A / B taken pair by pair (its median and its spread). ROUNDS=N sets
# the pairs (default 9; the small sets run five times as many). Pinned rows
# run on CPUS (default: the last six this shell may use; the 4-, 2- and
# 1-CPU rows on the first of them); the busy rows add two busy processes (yes) a CPU;
# the quota row runs the converter in a control group of its own with a
# one-CPU quota (root on Linux; otherwise the row says why it was skipped).
# SECTIONS="calm busy quota decoders small policy" chooses the parts.
#
# The sets are made once and cached in build/bench-data: about 1 GiB of
# dictionary-like text packed into 8 data files by the project's encoder,
# the same text packed as a simple encoder packs it (--match nearest), a
# 100 MiB set, two adversarial sets (every token of length 0; of length 15),
# a set of real files, and 255 entries of 4 KiB among 20,000 other files.
# The real files and the own set run against cat of their output on 2 and
# 4 CPUs and against the write floor (the same number of bytes written from
# memory) on one. Outputs go to
# build/bench-out, on the same disk.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
data=$here/../build/bench-data
out=$here/../build/bench-out
rounds=${ROUNDS:-9}
mkdir -p "$data" "$out"
measure=$build/measure

make_text_set() {  # dir files MiB-per-file [match policy]
  local dir=$1 files=$2 mib=$3 match=${4:-fast}
  [ -f "$dir/.done" ] && return
  rm -rf "$dir" && mkdir -p "$dir/set"
  local args=()
  for i in $(seq 1 "$files"); do
    "$build/make-text" "$i" $((mib << 20)) "$dir/text$i.txt" &
    args+=("DATA$i=$dir/text$i.txt")
  done
  wait
  "$build/honmonpack" --match "$match" --index "$dir/set/dict.idx" "${args[@]}"
  cat "$dir"/text?.txt > "$dir/decoded"
  rm "$dir"/text?.txt
  touch "$dir/.done"
}

make_uniform_set() {  # dir length
  local dir=$1 length=$2
  [ -f "$dir/.done" ] && return
  rm -rf "$dir" && mkdir -p "$dir/set"
  "$build/make-uniform-set" "$length" 1024 "$dir/set"
  "$build/honmonconv" "$dir/set/dict.idx" "$dir/converted" > /dev/null
  # The decoded bytes are checked once against the reference decoder.
  "$build/honmonconv-reference" "$dir/set/dict.idx" "$dir/reference" > /dev/null
  cmp "$dir/converted" "$dir/reference"
  tail -c +2049 "$dir/converted" > "$dir/decoded"
  rm "$dir/reference" "$dir/converted"
  touch "$dir/.done"
}

# Real files: the first 1 GiB of a tar of the system's /usr/lib and
# /usr/share (libraries, images, documents, already compressed files), cut
# into 8 files of 128 MiB and packed by honmonpack. What it holds differs
# from machine to machine: compare ratios within one run.
make_real_set() {  # dir
  local dir=$1
  [ -f "$dir/.done" ] && return
  rm -rf "$dir" && mkdir -p "$dir/set"
  tar -cf - /usr/lib /usr/share 2> /dev/null | head -c $((1 << 30)) > "$dir/decoded" || true
  split -b $((128 << 20)) -d -a 1 "$dir/decoded" "$dir/part"
  local args=() i=1
  for part in "$dir"/part?; do args+=("DATA$i=$part"); i=$((i + 1)); done
  "$build/honmonpack" --index "$dir/set/dict.idx" "${args[@]}"
  rm "$dir"/part?
  touch "$dir/.done"
}

# 255 entries of 4 KiB in a directory of 20,000 other files: with the names
# on disk in upper case, as stored (every name opens at the first attempt),
# and in mixed case (each one needs the directory's listing).
make_many_names_set() {  # dir upper|mixed
  local dir=$1 spelling=$2
  [ -f "$dir/.done" ] && return
  rm -rf "$dir" && mkdir -p "$dir/set" "$dir/text"
  local args=()
  for i in $(seq 1 255); do
    "$build/make-text" "$i" 4096 "$dir/text/$i.txt"
    local name
    name=$(printf 'ENTRY%03d.DAT' "$i")
    [ "$spelling" = mixed ] && args+=(--file-name "$(printf 'Entry%03d.dat' "$i")")
    args+=("$name=$dir/text/$i.txt")
  done
  "$build/honmonpack" --index "$dir/set/dict.idx" "${args[@]}"
  (cd "$dir/set" && seq -f 'other%05g' 1 20000 | xargs touch)
  "$build/honmonconv" "$dir/set/dict.idx" "$dir/decoded" > /dev/null
  touch "$dir/.done"
}

echo "preparing the sets in $data (cached between runs)..." >&2
make_text_set "$data/text" 8 128
make_text_set "$data/nearest" 8 128 nearest
make_text_set "$data/small" 8 13
make_real_set "$data/real"
make_many_names_set "$data/upper-names" upper
make_many_names_set "$data/mixed-names" mixed
make_uniform_set "$data/zero" 0
make_uniform_set "$data/fifteen" 15
if command -v lz4 > /dev/null && [ ! -f "$data/text/decoded.lz4" ]; then lz4 -q -f "$data/text/decoded" "$data/text/decoded.lz4"; fi
if command -v zstd > /dev/null && [ ! -f "$data/text/decoded.zst" ]; then zstd -q -f -T1 "$data/text/decoded" -o "$data/text/decoded.zst"; fi

[ -n "${PREPARE_ONLY:-}" ] && exit 0

conv="$build/honmonconv"
ref="$build/honmonconv-reference"
floor="$build/write-floor"
o=$out/o

# The CPUs of the pinned rows: the last six this shell may use (CPUS
# chooses them), of which the four-, two- and one-CPU rows take the first.
allowed=$(taskset -cp $$ | sed 's/.*: //')
expand_cpus() { awk -v RS=, '{ n = split($0, r, "-"); if (n == 1) print r[1]; else for (i = r[1]; i <= r[2]; i++) print i }' <<< "$1"; }
six_cpus=${CPUS:-$(expand_cpus "$allowed" | tail -6 | paste -sd,)}
first_cpus() { cut -d, -f1-"$1" <<< "$six_cpus"; }
cpus=$(first_cpus 4)
one_cpu=$(first_cpus 1)
two_cpus=$(first_cpus 2)
# Which parts run (all by default): calm busy quota decoders small policy.
sections=" ${SECTIONS:-calm busy quota decoders small policy} "
wanted() { [[ $sections == *" $1 "* ]]; }
# start_busy CPUS COUNT: COUNT busy processes (yes into /dev/null) on CPUS,
# until stop_busy.
start_busy() {
  for _ in $(seq 1 "$2"); do
    taskset -c "$1" yes > /dev/null &
    busy+=($!)
  done
}

busy=()
stop_busy() {
  [ ${#busy[@]} -eq 0 ] && return
  kill "${busy[@]}" 2> /dev/null || true
  wait "${busy[@]}" 2> /dev/null || true
  busy=()
}
quota_group=
cleanup() {
  stop_busy
  if [ -n "$quota_group" ]; then rmdir "$quota_group" 2> /dev/null || true; fi
}
trap cleanup EXIT

# stats VALUES...: median min max (the median of an even count is the lower middle)
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

declare -A median ratio slowest
printf '%-44s %8s %8s %8s %8s %8s   (%s pairs, seconds; %s CPUs, %s; pinned rows on CPUs %s)\n' \
  "run" "median" "min" "max" "max/med" "peak MiB" "$rounds" "$(nproc)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')" "$six_cpus"
print_row() {  # name times... (peak KiB in $peak)
  local name=$1
  shift
  read -r med min max <<< "$(stats "$@")"
  median[$name]=$med
  slowest[$name]=$(awk -v a="$max" -v b="$med" 'BEGIN { printf "%.2f", a / b }')
  printf '%-44s %8.4f %8.4f %8.4f %8s %8.1f\n' "$name" "$med" "$min" "$max" "${slowest[$name]}" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
}

# pair NAME_A NAME_B MEASURE_ARGS_A... --vs MEASURE_ARGS_B...: each side is
# what bench/measure.cpp takes ([--fresh F] [--stdout F] [--cgroup D] -- COMMAND...).
pair() {
  local name_a=$1 name_b=$2 side=a
  shift 2
  local a=() b=() ta=() tb=() ratios=() peak_a=0 peak_b=0 t k t2 k2
  for arg in "$@"; do
    if [ "$side" = a ] && [ "$arg" = --vs ]; then side=b; continue; fi
    if [ "$side" = a ]; then a+=("$arg"); else b+=("$arg"); fi
  done
  for _ in $(seq 1 "$rounds"); do
    read -r t k <<< "$("$measure" "${a[@]}")"
    read -r t2 k2 <<< "$("$measure" "${b[@]}")"
    ta+=("$t"); tb+=("$t2")
    ratios+=("$(awk -v x="$t" -v y="$t2" 'BEGIN { printf "%.4f", x / y }')")
    [ "$k" -gt "$peak_a" ] && peak_a=$k
    [ "$k2" -gt "$peak_b" ] && peak_b=$k2
  done
  peak=$peak_a print_row "$name_a" "${ta[@]}"
  peak=$peak_b print_row "$name_b" "${tb[@]}"
  read -r med min max <<< "$(stats "${ratios[@]}")"
  ratio["$name_a / $name_b"]="$med (pairs $min to $max)"
  printf '  %-42s %8.2f %8.2f %8.2f\n' "ratio, pair by pair" "$med" "$min" "$max"
}
pin() { echo taskset -c "$1"; }

# The converter on a set beside cat of its output on 2 and 4 CPUs, and
# beside the write floor on one.
content_rows() {  # label set-dir
  local label=$1 dir=$2 bytes
  bytes=$(( $(stat -c %s "$dir/decoded") + 2048 ))
  pair "honmonconv, $label, 2 CPUs" "cat, $label, 2 CPUs" --fresh "$o" -- $(pin "$two_cpus") "$conv" "$dir/set/dict.idx" "$o" \
    --vs --fresh "$o" --stdout "$o" -- $(pin "$two_cpus") cat "$dir/decoded"
  pair "honmonconv, $label, 4 CPUs" "cat, $label, 4 CPUs" --fresh "$o" -- $(pin "$cpus") "$conv" "$dir/set/dict.idx" "$o" \
    --vs --fresh "$o" --stdout "$o" -- $(pin "$cpus") cat "$dir/decoded"
  pair "honmonconv, $label, 1 CPU" "write floor, $label, 1 CPU" --fresh "$o" -- $(pin "$one_cpu") "$conv" "$dir/set/dict.idx" "$o" \
    --vs --fresh "$o" -- $(pin "$one_cpu") "$floor" "$bytes" "$o"
}

if wanted calm; then
  echo "-- calm: the converter against cat of its output and against what writing it costs"
  content_rows "real files" "$data/real"
  content_rows "own set" "$data/text"
  pair "to /dev/null, nearest-match set, 1 CPU" "to /dev/null, own set, 1 CPU" \
    -- $(pin "$one_cpu") "$conv" "$data/nearest/set/dict.idx" /dev/null \
    --vs -- $(pin "$one_cpu") "$conv" "$data/text/set/dict.idx" /dev/null
fi

if wanted busy; then
  echo "-- busy: four busy processes share the two CPUs of both commands"
  start_busy "$two_cpus" 4
  for set in "real files:real" "own set:text"; do
    label=${set%%:*} dir=$data/${set##*:}
    pair "honmonconv, $label, 2 busy CPUs" "cat, $label, 2 busy CPUs" --fresh "$o" -- $(pin "$two_cpus") "$conv" "$dir/set/dict.idx" "$o" \
      --vs --fresh "$o" --stdout "$o" -- $(pin "$two_cpus") cat "$dir/decoded"
  done
  stop_busy
fi

if wanted quota; then
  echo "-- quota: a one-CPU cgroup quota with every CPU in the mask, against a one-CPU mask"
  quota_skip=
  if [ "$(uname)" != Linux ]; then
    quota_skip="not Linux"
  elif [ -f /sys/fs/cgroup/cgroup.subtree_control ] && grep -qw cpu /sys/fs/cgroup/cgroup.subtree_control; then
    quota_group=/sys/fs/cgroup/honmon-bench-$$
    if mkdir "$quota_group" 2> /dev/null; then echo "100000 100000" > "$quota_group/cpu.max"
    else quota_group=; quota_skip="cannot make a cgroup in /sys/fs/cgroup (not root?)"; fi
  elif [ -d /sys/fs/cgroup/cpu ]; then
    quota_group=/sys/fs/cgroup/cpu/honmon-bench-$$
    if mkdir "$quota_group" 2> /dev/null; then
      echo 100000 > "$quota_group/cpu.cfs_period_us"
      echo 100000 > "$quota_group/cpu.cfs_quota_us"
    else quota_group=; quota_skip="cannot make a cgroup in /sys/fs/cgroup/cpu (not root?)"; fi
  else
    quota_skip="no cgroup hierarchy with the cpu controller"
  fi
  if [ -n "$quota_group" ]; then
    # The mask is every CPU of the pinned rows: the quota alone limits the run.
    pair "honmonconv, own set, 1-CPU quota, 6 CPUs" "honmonconv, own set, 1-CPU mask" \
      --fresh "$o" --cgroup "$quota_group" -- $(pin "$six_cpus") "$conv" "$data/text/set/dict.idx" "$o" \
      --vs --fresh "$o" -- $(pin "$one_cpu") "$conv" "$data/text/set/dict.idx" "$o"
  else
    echo "quota row skipped: $quota_skip"
  fi
fi

if wanted decoders; then
  echo "-- beside other decoders, on the same content"
  for where in "1 CPU:$one_cpu" "6 CPUs:$six_cpus"; do
    label=${where%%:*} on=${where##*:}
    if [ -f "$data/text/decoded.lz4" ]; then
      pair "lz4 -d, $label" "honmonconv, own set, $label" --fresh "$o" -- $(pin "$on") lz4 -d -q -f "$data/text/decoded.lz4" "$o" \
        --vs --fresh "$o" -- $(pin "$on") "$conv" "$data/text/set/dict.idx" "$o"
    else echo "lz4 -d: skipped, lz4 is not installed"; fi
    if [ -f "$data/text/decoded.zst" ]; then
      pair "zstd -d, $label" "honmonconv, own set, $label" --fresh "$o" -- $(pin "$on") zstd -d -q -f "$data/text/decoded.zst" -o "$o" \
        --vs --fresh "$o" -- $(pin "$on") "$conv" "$data/text/set/dict.idx" "$o"
    else echo "zstd -d: skipped, zstd is not installed"; fi
  done
  pair "honmonconv, reference decoder, 4 CPUs" "honmonconv, own set, 4 CPUs" --fresh "$o" -- $(pin "$cpus") "$ref" "$data/text/set/dict.idx" "$o" \
    --vs --fresh "$o" -- $(pin "$cpus") "$conv" "$data/text/set/dict.idx" "$o"
  pair "honmonconv (100 MiB)" "cat (100 MiB)" --fresh "$o" -- $(pin "$cpus") "$conv" "$data/small/set/dict.idx" "$o" \
    --vs --fresh "$o" --stdout "$o" -- $(pin "$cpus") cat "$data/small/decoded"
  pair "honmonconv, every length 0" "cat tokens + output, length 0" --fresh "$o" -- $(pin "$cpus") "$conv" "$data/zero/set/dict.idx" "$o" \
    --vs --fresh "$o" -- $(pin "$cpus") sh -c "cat '$data/zero/set/'DATA* > /dev/null; cat '$data/zero/decoded' > '$o'"
  pair "honmonconv, every length 15" "cat tokens + output, length 15" --fresh "$o" -- $(pin "$cpus") "$conv" "$data/fifteen/set/dict.idx" "$o" \
    --vs --fresh "$o" -- $(pin "$cpus") sh -c "cat '$data/fifteen/set/'DATA* > /dev/null; cat '$data/fifteen/decoded' > '$o'"
fi

if wanted small; then
  echo "-- 255 entries of 4 KiB among 20,000 other files (more pairs: runs of milliseconds)"
  big_rounds=$rounds
  rounds=$((rounds * 5))
  upper_files=("$data/upper-names/set/"ENTRY*.DAT)
  pair "honmonconv, 255 upper-case names" "cat of the 255 data files" --fresh "$o" -- $(pin "$cpus") "$conv" "$data/upper-names/set/dict.idx" "$o" \
    --vs --fresh "$o" --stdout "$o" -- $(pin "$cpus") cat "${upper_files[@]}"
  pair "honmonconv, 255 mixed-case names" "honmonconv, 255 upper-case names" --fresh "$o" -- $(pin "$cpus") "$conv" "$data/mixed-names/set/dict.idx" "$o" \
    --vs --fresh "$o" -- $(pin "$cpus") "$conv" "$data/upper-names/set/dict.idx" "$o"
  cp "$data/mixed-names/decoded" "$o"
  pair "same, the output already there" "honmonconv, 255 upper-case names" -- $(pin "$cpus") "$conv" "$data/mixed-names/set/dict.idx" "$o" \
    --vs -- $(pin "$cpus") "$conv" "$data/upper-names/set/dict.idx" "$o.upper"
  rm -f "$o" "$o.upper"
  rounds=$big_rounds
fi

if wanted policy; then
  echo "-- the default worker policy on 1, 2, 4 and 6 CPUs, calm and with two busy processes a CPU (real files)"
  for n in 1 2 4 6; do
    on=$(first_cpus "$n")
    pair "honmonconv, $n CPUs" "cat, $n CPUs" --fresh "$o" -- $(pin "$on") "$conv" "$data/real/set/dict.idx" "$o" \
      --vs --fresh "$o" --stdout "$o" -- $(pin "$on") cat "$data/real/decoded"
    start_busy "$on" $((2 * n))
    pair "honmonconv, $n busy CPUs" "cat, $n busy CPUs" --fresh "$o" -- $(pin "$on") "$conv" "$data/real/set/dict.idx" "$o" \
      --vs --fresh "$o" --stdout "$o" -- $(pin "$on") cat "$data/real/decoded"
    stop_busy
  done
fi

echo
echo "ratios, pair by pair (median, and the spread of the pairs):"
for key in "${!ratio[@]}"; do printf '  %-80s %s\n' "$key:" "${ratio[$key]}"; done | sort
