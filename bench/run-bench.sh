#!/usr/bin/env bash
# The whole converter against the cost of writing its output, side by side
# in one run:  bench/run-bench.sh [build-dir]   (make bench)
#
# The sets are made once and cached in build/bench-data: about 1 GiB of
# dictionary-like text packed into 8 data files, a 100 MiB set of the same
# kind, and two adversarial sets (every token of length 0; of length 15).
# Outputs go to build/bench-out, on the same disk. ROUNDS=N sets the rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
data=$here/../build/bench-data
out=$here/../build/bench-out
rounds=${ROUNDS:-5}
mkdir -p "$data" "$out"
measure=$build/measure

make_text_set() {  # dir files MiB-per-file
  local dir=$1 files=$2 mib=$3
  [ -f "$dir/.done" ] && return
  rm -rf "$dir" && mkdir -p "$dir/set"
  local args=()
  for i in $(seq 1 "$files"); do
    "$build/make-text" "$i" $((mib << 20)) "$dir/text$i.txt" &
    args+=("DATA$i=$dir/text$i.txt")
  done
  wait
  "$build/honmonpack" --index "$dir/set/dict.idx" "${args[@]}"
  cat "$dir"/text?.txt > "$dir/decoded"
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
make_text_set "$data/small" 8 13
make_many_names_set "$data/upper-names" upper
make_many_names_set "$data/mixed-names" mixed
make_uniform_set "$data/zero" 0
make_uniform_set "$data/fifteen" 15
if command -v lz4 > /dev/null && [ ! -f "$data/text/decoded.lz4" ]; then lz4 -q -f "$data/text/decoded" "$data/text/decoded.lz4"; fi
if command -v zstd > /dev/null && [ ! -f "$data/text/decoded.zst" ]; then zstd -q -f -T1 "$data/text/decoded" -o "$data/text/decoded.zst"; fi

declare -A median
row() {  # name fresh command...
  local name=$1 fresh=$2
  shift 2
  local result
  result=$("$measure" "$rounds" "$fresh" -- "$@")
  read -r med min max kib <<< "$result"
  median[$name]=$med
  printf '%-34s %8s %8s %8s %9.1f\n' "$name" "$med" "$min" "$max" "$(awk -v k="$kib" 'BEGIN {print k / 1024}')"
}
conv="$build/honmonconv"
ref="$build/honmonconv-reference"
one_cpu="taskset -c 0"
two_cpus="taskset -c 0,1"

printf '%-34s %8s %8s %8s %9s   (%s rounds, seconds; machine: %s CPUs, %s)\n' \
  "run" "median" "min" "max" "peak MiB" "$rounds" "$(nproc)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
row "cat (write floor, 1 GiB)" "$out/o" sh -c "cat '$data/text/decoded' > '$out/o'"
row "honmonconv (1 GiB)" "$out/o" "$conv" "$data/text/set/dict.idx" "$out/o"
row "honmonconv, reference decoder" "$out/o" "$ref" "$data/text/set/dict.idx" "$out/o"
row "cat, two CPUs" "$out/o" $two_cpus sh -c "cat '$data/text/decoded' > '$out/o'"
row "honmonconv, two CPUs" "$out/o" $two_cpus "$conv" "$data/text/set/dict.idx" "$out/o"
row "cat, one CPU" "$out/o" $one_cpu sh -c "cat '$data/text/decoded' > '$out/o'"
row "honmonconv, one CPU" "$out/o" $one_cpu "$conv" "$data/text/set/dict.idx" "$out/o"
row "honmonconv, ref. decoder, one CPU" "$out/o" $one_cpu "$ref" "$data/text/set/dict.idx" "$out/o"
if [ -f "$data/text/decoded.lz4" ]; then
  row "lz4 -d" "$out/o" lz4 -d -q -f "$data/text/decoded.lz4" "$out/o"
else echo "lz4 -d: skipped, lz4 is not installed"; fi
if [ -f "$data/text/decoded.zst" ]; then
  row "zstd -d" "$out/o" zstd -d -q -f "$data/text/decoded.zst" -o "$out/o"
else echo "zstd -d: skipped, zstd is not installed"; fi
row "honmonconv (100 MiB)" "$out/o" "$conv" "$data/small/set/dict.idx" "$out/o"
row "cat tokens + output, length 0" "$out/o" sh -c "cat '$data/zero/set/'DATA* > /dev/null; cat '$data/zero/decoded' > '$out/o'"
row "honmonconv, every length 0" "$out/o" "$conv" "$data/zero/set/dict.idx" "$out/o"
row "cat tokens + output, length 15" "$out/o" sh -c "cat '$data/fifteen/set/'DATA* > /dev/null; cat '$data/fifteen/decoded' > '$out/o'"
row "honmonconv, every length 15" "$out/o" "$conv" "$data/fifteen/set/dict.idx" "$out/o"
row "cat, 255 entries of 4 KiB" "$out/o" sh -c "cat '$data/upper-names/decoded' > '$out/o'"
row "honmonconv, 255 upper-case names" "$out/o" "$conv" "$data/upper-names/set/dict.idx" "$out/o"
row "honmonconv, 255 mixed-case names" "$out/o" "$conv" "$data/mixed-names/set/dict.idx" "$out/o"
cp "$data/mixed-names/decoded" "$out/o"
row "same, the output already there" - "$conv" "$data/mixed-names/set/dict.idx" "$out/o"
rm -f "$out/o"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo
echo "ratios of medians:"
echo "  honmonconv / cat:                          $(ratio "${median[honmonconv (1 GiB)]}" "${median[cat (write floor, 1 GiB)]}")"
echo "  honmonconv / cat, two CPUs:                $(ratio "${median[honmonconv, two CPUs]}" "${median[cat, two CPUs]}")"
echo "  honmonconv / cat, one CPU:                 $(ratio "${median[honmonconv, one CPU]}" "${median[cat, one CPU]}")"
echo "  reference converter / honmonconv:          $(ratio "${median[honmonconv, reference decoder]}" "${median[honmonconv (1 GiB)]}")"
echo "  same, one CPU:                             $(ratio "${median[honmonconv, ref. decoder, one CPU]}" "${median[honmonconv, one CPU]}")"
[ -n "${median[lz4 -d]:-}" ] && echo "  lz4 -d / honmonconv:                       $(ratio "${median[lz4 -d]}" "${median[honmonconv (1 GiB)]}")"
[ -n "${median[zstd -d]:-}" ] && echo "  zstd -d / honmonconv:                      $(ratio "${median[zstd -d]}" "${median[honmonconv (1 GiB)]}")"
echo "  length 0: honmonconv / cat tokens+output:  $(ratio "${median[honmonconv, every length 0]}" "${median[cat tokens + output, length 0]}")"
echo "  length 15: honmonconv / cat tokens+output: $(ratio "${median[honmonconv, every length 15]}" "${median[cat tokens + output, length 15]}")"
echo "  255 entries: honmonconv / cat:             $(ratio "${median[honmonconv, 255 upper-case names]}" "${median[cat, 255 entries of 4 KiB]}")"
echo "  255 mixed-case / upper-case names:         $(ratio "${median[honmonconv, 255 mixed-case names]}" "${median[honmonconv, 255 upper-case names]}")"
echo "  same, the output already there:            $(ratio "${median[same, the output already there]}" "${median[honmonconv, 255 upper-case names]}")"
