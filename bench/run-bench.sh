#!/usr/bin/env bash
# The whole converter against the cost of writing its output, side by side
# in one run:  bench/run-bench.sh [build-dir]   (make bench)
#
# The sets are made once and cached in build/bench-data: about 1 GiB of
# dictionary-like text packed into 8 data files by the project's encoder,
# the same text packed as a simple encoder packs it (--match nearest), a
# 100 MiB set, two adversarial sets (every token of length 0; of length 15),
# and 255 entries of 4 KiB among 20,000 other files. Each content set runs
# against cat of its output and against the write floor (the same number of
# bytes written from memory), on all CPUs and on one. Outputs go to
# build/bench-out, on the same disk. ROUNDS=N sets the rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
data=$here/../build/bench-data
out=$here/../build/bench-out
rounds=${ROUNDS:-5}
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
make_many_names_set "$data/upper-names" upper
make_many_names_set "$data/mixed-names" mixed
make_uniform_set "$data/zero" 0
make_uniform_set "$data/fifteen" 15
if command -v lz4 > /dev/null && [ ! -f "$data/text/decoded.lz4" ]; then lz4 -q -f "$data/text/decoded" "$data/text/decoded.lz4"; fi
if command -v zstd > /dev/null && [ ! -f "$data/text/decoded.zst" ]; then zstd -q -f -T1 "$data/text/decoded" -o "$data/text/decoded.zst"; fi

declare -A median
row() {  # name fresh [--stdout FILE] command...
  local name=$1 fresh=$2 redirect=()
  shift 2
  if [ "$1" = --stdout ]; then
    redirect=(--stdout "$2")
    shift 2
  fi
  local result
  result=$("$measure" "$rounds" "$fresh" "${redirect[@]}" -- "$@")
  read -r med min max kib <<< "$result"
  median[$name]=$med
  printf '%-38s %9.4f %9.4f %9.4f %9.1f\n' "$name" "$med" "$min" "$max" "$(awk -v k="$kib" 'BEGIN {print k / 1024}')"
}
conv="$build/honmonconv"
ref="$build/honmonconv-reference"
floor="$build/write-floor"
one_cpu="taskset -c 0"
o=$out/o

# The converter on a set, beside cat of its output and the write floor, on
# all CPUs and on one.
content_rows() {  # label set-dir
  local label=$1 dir=$2 bytes
  bytes=$(stat -c %s "$dir/decoded")
  row "cat, $label" "$o" --stdout "$o" cat "$dir/decoded"
  row "write floor, $label" "$o" "$floor" "$((bytes + 2048))" "$o"
  row "honmonconv, $label" "$o" "$conv" "$dir/set/dict.idx" "$o"
  row "cat, $label, one CPU" "$o" --stdout "$o" $one_cpu cat "$dir/decoded"
  row "write floor, $label, one CPU" "$o" $one_cpu "$floor" "$((bytes + 2048))" "$o"
  row "honmonconv, $label, one CPU" "$o" $one_cpu "$conv" "$dir/set/dict.idx" "$o"
}

printf '%-38s %9s %9s %9s %9s   (%s rounds, seconds; machine: %s CPUs, %s)\n' \
  "run" "median" "min" "max" "peak MiB" "$rounds" "$(nproc)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
content_rows "own set" "$data/text"
content_rows "nearest-match set" "$data/nearest"
row "honmonconv, reference decoder" "$o" "$ref" "$data/text/set/dict.idx" "$o"
row "honmonconv, ref. decoder, one CPU" "$o" $one_cpu "$ref" "$data/text/set/dict.idx" "$o"
if [ -f "$data/text/decoded.lz4" ]; then
  row "lz4 -d" "$o" lz4 -d -q -f "$data/text/decoded.lz4" "$o"
else echo "lz4 -d: skipped, lz4 is not installed"; fi
if [ -f "$data/text/decoded.zst" ]; then
  row "zstd -d" "$o" zstd -d -q -f "$data/text/decoded.zst" -o "$o"
else echo "zstd -d: skipped, zstd is not installed"; fi
row "honmonconv (100 MiB)" "$o" "$conv" "$data/small/set/dict.idx" "$o"
row "cat tokens + output, length 0" "$o" sh -c "cat '$data/zero/set/'DATA* > /dev/null; cat '$data/zero/decoded' > '$o'"
row "honmonconv, every length 0" "$o" "$conv" "$data/zero/set/dict.idx" "$o"
row "cat tokens + output, length 15" "$o" sh -c "cat '$data/fifteen/set/'DATA* > /dev/null; cat '$data/fifteen/decoded' > '$o'"
row "honmonconv, every length 15" "$o" "$conv" "$data/fifteen/set/dict.idx" "$o"
# Runs of a few milliseconds: more rounds.
big_rounds=$rounds
rounds=$((rounds * 5))
row "cat, 255 entries of 4 KiB" "$o" --stdout "$o" cat "$data/upper-names/decoded"
row "honmonconv, 255 upper-case names" "$o" "$conv" "$data/upper-names/set/dict.idx" "$o"
row "honmonconv, 255 mixed-case names" "$o" "$conv" "$data/mixed-names/set/dict.idx" "$o"
cp "$data/mixed-names/decoded" "$o"
row "same, the output already there" - "$conv" "$data/mixed-names/set/dict.idx" "$o"
rm -f "$o"
rounds=$big_rounds

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
r() { ratio "${median[$1]}" "${median[$2]}"; }
echo
echo "ratios of medians:"
for label in "own set" "nearest-match set"; do
  printf '  %-17s honmonconv / write floor %s, / cat %s;  one CPU: / write floor %s, / cat %s\n' "$label:" \
    "$(r "honmonconv, $label" "write floor, $label")" "$(r "honmonconv, $label" "cat, $label")" \
    "$(r "honmonconv, $label, one CPU" "write floor, $label, one CPU")" \
    "$(r "honmonconv, $label, one CPU" "cat, $label, one CPU")"
done
echo "  reference converter / honmonconv:          $(r "honmonconv, reference decoder" "honmonconv, own set")"
echo "  same, one CPU:                             $(r "honmonconv, ref. decoder, one CPU" "honmonconv, own set, one CPU")"
[ -n "${median[lz4 -d]:-}" ] && echo "  lz4 -d / honmonconv:                       $(r "lz4 -d" "honmonconv, own set")"
[ -n "${median[zstd -d]:-}" ] && echo "  zstd -d / honmonconv:                      $(r "zstd -d" "honmonconv, own set")"
echo "  length 0: honmonconv / cat tokens+output:  $(r "honmonconv, every length 0" "cat tokens + output, length 0")"
echo "  length 15: honmonconv / cat tokens+output: $(r "honmonconv, every length 15" "cat tokens + output, length 15")"
echo "  255 entries: honmonconv / cat:             $(r "honmonconv, 255 upper-case names" "cat, 255 entries of 4 KiB")"
echo "  255 mixed-case / upper-case names:         $(r "honmonconv, 255 mixed-case names" "honmonconv, 255 upper-case names")"
echo "  same, the output already there:            $(r "same, the output already there" "honmonconv, 255 upper-case names")"
