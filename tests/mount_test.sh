#!/usr/bin/env bash
# honmonmount through a real FUSE mount: the mounted HONMON is the file the
# converter writes (cmp, random dd reads, two readers at once), and a data
# file cut short after mounting gives EIO on the reads that need it while the
# others still work; a disc-shaped set of 255 data files mounted by a
# relative path reads whole and entry by entry. Every mount is undone on the way out, failed or not.
#   mount_test.sh BUILD_DIR SAMPLE_DIR
# Exits 77 (skipped) when this machine cannot mount FUSE, saying why.
set -euo pipefail
build=$1
sample=$2
skip() { echo "SKIPPED: $1"; exit 77; }
[ -e /dev/fuse ] || skip "/dev/fuse is missing (no FUSE in this kernel or container)"
command -v fusermount3 > /dev/null || skip "fusermount3 is missing (Debian: apt install fuse3)"

work=$(mktemp -d)
# Every mount and daemon is undone whatever ends the script (undo_mount,
# undo_daemon).
source "$(dirname "$0")/mount_undo.sh"
fail() { echo "FAIL: $1"; exit 1; }
t() { timeout 60 "$@"; }

# Mounts index $1 at $2 in the foreground (further options after them), its
# standard error into $2.err, and waits for HONMON to appear.
mount_set() {
  mkdir -p "$2"
  undo_mount "$2"
  "$build/honmonmount" -f "$@" 2> "$2.err" &
  daemon=$!
  undo_daemon "$daemon"
  # Up to a minute: a sanitizer's build on a loaded machine starts slowly.
  for _ in $(seq 1200); do
    [ -e "$2/HONMON" ] && return 0
    sleep 0.05
  done
  cat "$2.err"
  fail "$2 did not appear"
}
unmount() {
  fusermount3 -u "$1"
  ! grep -q " $1 fuse" /proc/mounts || fail "$1 is still mounted after fusermount3 -u"
}

# The sample, mounted in the background (the program returns once the mount
# is there): the same bytes and size as the converter's output, and the
# index's time to the nanosecond on the file and on the directory.
cp -r "$sample" "$work/sample-set"
touch -d "2021-03-04 05:06:07.123456789 UTC" "$work/sample-set/dict.idx"
"$build/honmonconv" "$work/sample-set/dict.idx" "$work/sample.out" > /dev/null
mkdir "$work/sample"
undo_mount "$work/sample"
t "$build/honmonmount" "$work/sample-set/dict.idx" "$work/sample"
[ "$(ls "$work/sample")" = "$(printf 'HONMON\nentries')" ] || fail "the mount holds $(ls "$work/sample")"
t cmp "$work/sample/HONMON" "$work/sample.out"
[ "$(stat -c %s "$work/sample/HONMON")" = "$(stat -c %s "$work/sample.out")" ] || fail "sample size"
index_time=$(stat -c %y "$work/sample-set/dict.idx")
for node in "$work/sample/HONMON" "$work/sample"; do
  [ "$(stat -c %y "$node")" = "$index_time" ] || fail "the time of $node is $(stat -c %y "$node"), not $index_time"
done
if echo x 2> /dev/null > "$work/sample/HONMON"; then fail "HONMON could be written"; fi
unmount "$work/sample"

# A generated set of three files, of small and large blocks.
"$build/make-text" 1 3000000 "$work/a.txt"
"$build/make-text" 2 200000 "$work/b.txt"
"$build/make-text" 3 2500000 "$work/c.txt"
"$build/honmonpack" --index "$work/set/x.idx" --block-size 2048 A.DAT="$work/a.txt" B.DAT="$work/b.txt" \
  --block-size 65534 C.DAT="$work/c.txt"
"$build/honmonconv" "$work/set/x.idx" "$work/set.out" > /dev/null
size=$(stat -c %s "$work/set.out")

# A cache smaller than the reads, and two threads of the reader's.
mount_set "$work/set/x.idx" "$work/m1" -o cache_mib=1,workers=2
t cmp "$work/m1/HONMON" "$work/set.out"
# Random ranges, some across the end.
RANDOM=21
for _ in $(seq 40); do
  skip_bytes=$(( (RANDOM * 32768 + RANDOM) % (size + 1000) ))
  count=$(( RANDOM % 300000 ))
  got=$(t dd if="$work/m1/HONMON" iflag=skip_bytes,count_bytes skip=$skip_bytes count=$count bs=65536 status=none | md5sum)
  want=$(dd if="$work/set.out" iflag=skip_bytes,count_bytes skip=$skip_bytes count=$count bs=65536 status=none | md5sum)
  [ "$got" = "$want" ] || fail "dd of $count bytes at $skip_bytes"
done
# Two readers at once, each in order from a different place.
t cmp "$work/m1/HONMON" "$work/set.out" & first=$!
t cmp <(dd if="$work/m1/HONMON" bs=4096 skip=700 status=none) <(dd if="$work/set.out" bs=4096 skip=700 status=none) &
second=$!
wait $first || fail "the first of two readers"
wait $second || fail "the second of two readers"
unmount "$work/m1"
[ ! -s "$work/m1.err" ] || { cat "$work/m1.err"; fail "honmonmount reported a failure"; }

# A fresh mount (nothing of it cached yet), then C.DAT cut to a third: the
# reads in C fail with EIO and one line each, the reads before it still work.
mount_set "$work/set/x.idx" "$work/m2"
c_path=$(sed -n 's/^opening //p' <<< "$("$build/honmonconv" "$work/set/x.idx" "$work/again.out")" | tail -n 1)
truncate -s $(( $(stat -c %s "$work/set/C.DAT") / 3 )) "$work/set/C.DAT"
if t dd if="$work/m2/HONMON" of=/dev/null iflag=skip_bytes skip=$(( size - 1000 )) bs=4096 2> "$work/dd.err"; then
  fail "a read of the cut file succeeded"
fi
grep -q "Input/output error" "$work/dd.err" || { cat "$work/dd.err"; fail "the cut read did not give EIO"; }
got=$(t dd if="$work/m2/HONMON" bs=65536 count=20 status=none | md5sum)
want=$(dd if="$work/set.out" bs=65536 count=20 status=none | md5sum)
[ "$got" = "$want" ] || fail "a read before the cut file"
unmount "$work/m2"
wait "$daemon" || fail "honmonmount -f did not end with status 0"
[ -s "$work/m2.err" ] || fail "no line on standard error for the failed read"
if grep -v -x -F "can't read: $c_path" "$work/m2.err"; then fail "other lines on standard error"; fi

# Failures of opening come before any mount, with the converter's message.
mkdir "$work/m3"
rm "$work/set/B.DAT"
if "$build/honmonmount" "$work/set/x.idx" "$work/m3" 2> "$work/m3.err"; then
  undo_mount "$work/m3"
  fail "a set without B.DAT was mounted"
fi
[ "$(cat "$work/m3.err")" = "can't open: B.DAT" ] || fail "the message was: $(cat "$work/m3.err")"
! grep -q " $work/m3 fuse" /proc/mounts || fail "m3 was mounted"
# Requests larger than one block, as large as the kernel makes them: with
# -o direct_io each read of dd is one request of up to 1 MiB, here of
# blocks of about 500 bytes (more pieces than one write to the kernel
# takes), at offsets in the middle of blocks too.
"$build/make-text" 4 3000000 "$work/d.txt"
"$build/honmonpack" --index "$work/small/x.idx" --block-size 500 D.DAT="$work/d.txt" > /dev/null
"$build/honmonconv" "$work/small/x.idx" "$work/small.out" > /dev/null
mount_set "$work/small/x.idx" "$work/m4" -o direct_io,cache_mib=1
t cmp <(dd if="$work/m4/HONMON" bs=1M status=none) "$work/small.out" || fail "1 MiB requests"
for at in 1 2047 777777; do
  got=$(t dd if="$work/m4/HONMON" iflag=skip_bytes skip=$at bs=4M count=1 status=none | md5sum)
  want=$(tail -c +$((at + 1)) "$work/small.out" | head -c 4194304 | md5sum)
  [ "$got" = "$want" ] || fail "a request at $at"
done
# No page of a direct_io mount is kept by the kernel: once the data file is
# cut, a read of what was read before (and has left the 1 MiB cache) fails.
truncate -s 1000 "$work/small/D.DAT"
if t dd if="$work/m4/HONMON" of=/dev/null bs=65536 count=1 status=none 2> /dev/null; then
  fail "a direct_io read came from the kernel's cache"
fi
unmount "$work/m4"
[ "$(sort -u "$work/m4.err")" = "can't read: $work/small/D.DAT" ] || fail "the direct_io mount said: $(cat "$work/m4.err")"

# A set shaped like a disc: 255 data files, their names on disk in another
# letter case than the index stores, mounted in the background by a relative
# path from inside the set's folder (the daemon then works in /, and the
# reader keeps far fewer files open than the set holds). The mounted HONMON
# is the converter's output, read whole, and every entry file is what
# honmon extract writes for it.
# 255 entries of a few KiB each, every one different.
mkdir "$work/text" "$work/disc"
args=()
for i in $(seq 1 255); do
  seq -f "entry $i line %g" 1 $((50 + i)) > "$work/text/$i"
  args+=(--file-name "$(printf 'data%03d.dat' "$i")" "$(printf 'DATA%03d.DAT' "$i")=$work/text/$i")
done
"$build/honmonpack" --block-size 1024 --index "$work/disc/DICT.IDX" "${args[@]}"
"$build/honmonconv" "$work/disc/DICT.IDX" "$work/whole.out" > /dev/null
"$build/honmon" extract --all "$work/extracted" "$work/disc/DICT.IDX" > /dev/null

mkdir "$work/mnt"
undo_mount "$work/mnt"
(cd "$work/disc" && t "$build/honmonmount" DICT.IDX ../mnt)
t cmp "$work/mnt/HONMON" "$work/whole.out" || fail "HONMON is not the converter's output"
count=0
for expected in "$work/extracted"/*; do
  name=$(basename "$expected")
  t cmp "$work/mnt/entries/$name" "$expected" || fail "entries/$name"
  count=$((count + 1))
done
[ "$count" = 255 ] || fail "$count entries extracted, not 255"
[ "$(ls "$work/mnt/entries" | wc -l)" = 255 ] || fail "the mount holds $(ls "$work/mnt/entries" | wc -l) entries"
unmount "$work/mnt"
echo "mount tests passed"
