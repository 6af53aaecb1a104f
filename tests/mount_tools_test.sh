#!/usr/bin/env bash
# honmonmount as common tools see it, through real FUSE mounts: sizes in
# blocks for du and tar --sparse, figures for df, the source in mount and
# df, the owner -o uid/gid give, one file per live entry, every failure
# before the mount is up in one line with status 1, a status only once the
# mount answers, status 0 for a stop by signal, --help, hostile names on a
# terminal, a bound on threads, and the library that thread cancellation
# needs loaded from the start. Every mount is undone on the way out.
#   mount_tools_test.sh BUILD_DIR SAMPLE_DIR
# Exits 77 (skipped) when this machine cannot mount FUSE, saying why.
set -euo pipefail
build=$(cd "$1" && pwd)
sample=$(cd "$2" && pwd)
skip() { echo "SKIPPED: $1"; exit 77; }
[ -e /dev/fuse ] || skip "/dev/fuse is missing (no FUSE in this kernel or container)"
command -v fusermount3 > /dev/null || skip "fusermount3 is missing (Debian: apt install fuse3)"

work=$(mktemp -d)
# Every mount and daemon is undone whatever ends the script (undo_mount,
# undo_daemon).
source "$(dirname "$0")/mount_undo.sh"
fail() { echo "FAIL: $1"; exit 1; }
t() { timeout 60 "$@"; }
is_mounted() { grep -q " $1 fuse" /proc/mounts; }
unmount() {
  fusermount3 -u "$1"
  ! is_mounted "$1" || fail "$1 is still mounted after fusermount3 -u"
}
# The pid of the process that serves mount point $1.
server_of() {
  local p
  for p in $(pgrep -x honmonmount); do
    if tr '\0' '\n' < "/proc/$p/cmdline" | grep -q -x -F "$1"; then echo "$p"; return 0; fi
  done
  fail "no process serves $1"
}

idx=$sample/dict.idx
"$build/honmonconv" "$idx" "$work/sample.out" > /dev/null
size=$(stat -c %s "$work/sample.out")

# In the background: the status comes once the mount answers, so the file
# is there at once. -o max_read (which libfuse refused at the start, after
# the status was given) works; the source is the index path.
mkdir "$work/m"
undo_mount "$work/m"
t "$build/honmonmount" "$idx" "$work/m" -o max_read=65536 2> "$work/m.err" || fail "the mount failed: $(cat "$work/m.err")"
[ ! -s "$work/m.err" ] || fail "a mount that worked said: $(cat "$work/m.err")"
cmp "$work/m/HONMON" "$work/sample.out" || fail "the mount in the background does not read as the conversion"
# honmon sum is a manifest that sha256sum -c checks in the mount's root:
# a line for HONMON and one for every file of entries/.
"$build/honmon" sum "$idx" > "$work/sums" || fail "honmon sum failed"
(cd "$work/m" && sha256sum --quiet --strict -c "$work/sums") || fail "sha256sum -c of honmon sum in the mount's root failed"
[ "$(wc -l < "$work/sums")" = $(( 1 + $(ls "$work/m/entries" | wc -l) )) ] || fail "honmon sum misses files: $(cat "$work/sums")"
grep -q -F "$idx $work/m fuse.honmonmount ro," /proc/mounts || fail "the source is not the index: $(grep " $work/m " /proc/mounts)"
[ "$(df --output=source "$work/m" | tail -n 1)" = "$idx" ] || fail "df names $(df --output=source "$work/m" | tail -n 1)"
# As root the mount reads ahead by 1 MiB, its largest request, by the time
# the program has returned.
if [ "$(id -u)" = 0 ]; then
  window=$(cat "/sys/class/bdi/$(mountpoint -d "$work/m")/read_ahead_kb")
  [ "$window" = 1024 ] || fail "the read-ahead window is $window KiB"
fi

# Every byte is data: st_blocks, du, tar --sparse, df.
[ "$(stat -c %b "$work/m/HONMON")" = $(( (size + 511) / 512 )) ] || fail "st_blocks is $(stat -c %b "$work/m/HONMON")"
[ "$(du -B1 "$work/m/HONMON" | cut -f1)" -ge "$size" ] || fail "du shows $(du -B1 "$work/m/HONMON")"
t tar -cSf "$work/t.tar" -C "$work/m" HONMON
mkdir "$work/untar"
tar -xf "$work/t.tar" -C "$work/untar"
cmp "$work/untar/HONMON" "$work/sample.out" || fail "tar --sparse stored other bytes"
# df: every file's blocks of 4 KiB, HONMON's and each entry file's.
blocks=0
for f in "$work/m/HONMON" "$work/m/entries/"*; do blocks=$(( blocks + ($(stat -c %s "$f") + 4095) / 4096 )); done
[ "$(df -B1 --output=size "$work/m" | tail -n 1)" -eq $(( blocks * 4096 )) ] || fail "df: $(df -B1 "$work/m")"

# One read-only file per live entry, its decoded bytes: together, in
# number order, all that follows the directory page.
[ "$(ls "$work/m")" = "$(printf 'HONMON\nentries')" ] || fail "the mount holds $(ls "$work/m")"
[ "$(ls "$work/m/entries")" = "$(printf '000-BINDING.DAT\n001-STARS.DAT\n003-TYPE.DAT')" ] \
  || fail "entries/ holds $(ls "$work/m/entries")"
cat "$work/m/entries/"* | cmp - <(tail -c +2049 "$work/sample.out") || fail "the entries' bytes"
for f in "$work/m/entries/"*; do
  [ "$(stat -c %b "$f")" = $(( ($(stat -c %s "$f") + 511) / 512 )) ] || fail "st_blocks of $f"
  [ "$(stat -c %Y "$f")" = "$(stat -c %Y "$idx")" ] || fail "the time of $f"
done
mkdir "$work/copied"
cp "$work/m/entries/001-"* "$work/copied/"
cmp "$work/copied/001-STARS.DAT" <(dd if="$work/sample.out" bs=1 skip=$((2048 + 690)) count=576 status=none) \
  || fail "cp of one entry"
if echo x 2> /dev/null > "$work/m/entries/000-BINDING.DAT"; then fail "an entry could be written"; fi

# The library that thread cancellation loads at unmount is there already.
grep -q 'libgcc_s\.so' "/proc/$(server_of "$work/m")/maps" || fail "libgcc_s is not loaded"
unmount "$work/m"

# With -o direct_io the kernel clips no read to a file's size: each entry
# file still ends where its entry does.
mkdir "$work/direct"
undo_mount "$work/direct"
t "$build/honmonmount" "$idx" "$work/direct" -o direct_io
at=2048
for f in "$work/direct/entries/"*; do
  length=$(stat -c %s "$f")
  t cmp "$f" <(tail -c +$((at + 1)) "$work/sample.out" | head -c "$length") || fail "$f under direct_io"
  at=$((at + length))
done
[ "$at" = "$size" ] || fail "the entries under direct_io end at $at, not $size"
t cmp "$work/direct/HONMON" "$work/sample.out" || fail "HONMON under direct_io"
unmount "$work/direct"

# The man page's /etc/fstab line, as mount(8) hands it to mount.fuse3, with
# this test's index and mount point.
man=$(dirname "$0")/../man/honmonmount.1
read -r _ _ type fstab_options _ <<< "$(grep -m 1 'fuse\.honmonmount' "$man")"
[ "$type" = fuse.honmonmount ] || fail "no /etc/fstab line in the man page"
[ "$(id -u)" = 0 ] || fstab_options=$(sed 's/,\?allow_other//' <<< "$fstab_options")
mkdir "$work/fstab"
undo_mount "$work/fstab"
PATH="$build:$PATH" t mount.fuse3 "$idx" "$work/fstab" -t "$type" -o "$fstab_options" \
  || fail "mount.fuse3 with the man page's options ($fstab_options)"
cmp "$work/fstab/HONMON" "$work/sample.out" || fail "the mount from the /etc/fstab line"
grep -q -F "$idx $work/fstab fuse.honmonmount ro," /proc/mounts || fail "mount.fuse3: $(grep " $work/fstab " /proc/mounts)"
unmount "$work/fstab"

# The owner -o uid and gid give; a user's fsname wins.
mkdir "$work/owned"
undo_mount "$work/owned"
t "$build/honmonmount" "$idx" "$work/owned" -o uid=12345,gid=54321,fsname=mydict
[ "$(stat -c '%u %g' "$work/owned/HONMON")" = "12345 54321" ] || fail "owner $(stat -c '%u %g' "$work/owned/HONMON")"
[ "$(stat -c '%u %g' "$work/owned/entries")" = "12345 54321" ] || fail "the folder's owner"
grep -q -F "mydict $work/owned fuse" /proc/mounts || fail "the user's fsname: $(grep " $work/owned " /proc/mounts)"
unmount "$work/owned"

# A stop by signal, in the foreground: unmounted, status 0, nothing said.
# (A job of a script starts with SIGINT ignored: env gives it back.)
for signal in TERM INT HUP; do
  mkdir "$work/s$signal"
  undo_mount "$work/s$signal"
  env --default-signal=INT "$build/honmonmount" -f "$idx" "$work/s$signal" 2> "$work/s$signal.err" &
  pid=$!
  undo_daemon "$pid"
  for _ in $(seq 1200); do [ -e "$work/s$signal/HONMON" ] && break; sleep 0.05; done
  [ -e "$work/s$signal/HONMON" ] || fail "the mount for $signal did not appear"
  kill -s "$signal" "$pid"
  status=0
  t tail --pid="$pid" -f /dev/null
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "stopped by SIG$signal, the status was $status: $(cat "$work/s$signal.err")"
  [ ! -s "$work/s$signal.err" ] || fail "SIG$signal: $(cat "$work/s$signal.err")"
  ! is_mounted "$work/s$signal" || fail "still mounted after SIG$signal"
done

# A bound on threads: -o workers=1000 starts no more than the CPUs can use,
# however many blocks a read in order has decoded ahead.
"$build/make-text" 1 4000000 "$work/a.txt"
"$build/honmonpack" --index "$work/set/x.idx" --block-size 2048 A.DAT="$work/a.txt" > /dev/null
mkdir "$work/w"
undo_mount "$work/w"
t "$build/honmonmount" "$work/set/x.idx" "$work/w" -o workers=1000,cache_mib=1
t cat "$work/w/HONMON" > /dev/null
threads=$(ls "/proc/$(server_of "$work/w")/task" | wc -l)
[ "$threads" -le 80 ] || fail "workers=1000 made $threads threads"
unmount "$work/w"

# A data file rewritten in place while mounted, with its size and time
# kept: the reads that read it give EIO and one line, never other bytes.
# (First the file system's clock moves past the file's change time, so
# that the rewrite changes it however coarse that clock is.)
mkdir "$work/c"
undo_mount "$work/c"
"$build/honmonmount" -f "$work/set/x.idx" "$work/c" -o cache_mib=0 2> "$work/c.err" &
undo_daemon $!
for _ in $(seq 1200); do [ -e "$work/c/HONMON" ] && break; sleep 0.05; done
# The set must be open before it is rewritten, or the mount would open the
# rewritten set and rightly read it.
[ -e "$work/c/HONMON" ] || fail "the mount for the rewrite did not appear: $(cat "$work/c.err")"
before=$(stat -c %.9Z "$work/set/A.DAT")
for _ in $(seq 1000); do
  touch "$work/probe"
  [[ "$(stat -c %.9Z "$work/probe")" > "$before" ]] && break
  sleep 0.01
done
modified=$(stat -c %.9Y "$work/set/A.DAT")
python3 - "$work/set/A.DAT" << 'PYTHON'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
count = struct.unpack(">H", data[22:24])[0]
for b in range(count):
    at = struct.unpack(">I", data[64 + 4 * b:68 + 4 * b])[0]
    tokens = struct.unpack(">H", data[at + 2:at + 4])[0]
    for j in range(tokens):
        data[at + 5 + 3 * j + 2] ^= 0x20
open(sys.argv[1], "r+b").write(data)
PYTHON
touch -d "@$modified" "$work/set/A.DAT"
if t dd if="$work/c/HONMON" of=/dev/null bs=65536 skip=5 count=1 status=none 2> "$work/dd.err"; then
  fail "a read of the rewritten file succeeded"
fi
grep -q "Input/output error" "$work/dd.err" || fail "the read gave $(cat "$work/dd.err")"
unmount "$work/c"
[ "$(sort -u "$work/c.err")" = "can't read: $work/set/A.DAT" ] || fail "it said: $(cat "$work/c.err")"

# A hostile set: 255 entries naming one data file whose table names one
# block of 65535 tokens 65535 times, 16 TiB from 200 KiB. Past the default
# limit it is refused at once; with no limit it mounts, its blocks learnt
# once.
python3 - "$work/hostile-set" << 'PYTHON'
import os, struct, sys
folder = sys.argv[1]
os.makedirs(folder)
count, tokens = 65535, 65535
block_at = 64 + 4 * count
header = b"SSEDDATA" + bytes(14) + struct.pack(">H", count) + bytes(40)
table = struct.pack(">I", block_at) * count
block = bytes(2) + struct.pack(">HB", tokens, ord("f")) + bytes([0, 0x0F, ord("x")]) * tokens
open(os.path.join(folder, "SAME.DAT"), "wb").write(header + table + block)
record = bytes(3) + b"\x00" + struct.pack(">III", 1, 2, 0) + bytes(1) + b"SAME.DAT".ljust(31, b"\0")
index = bytearray(b"SSEDINFO" + bytes(120))
index[77] = 255
open(os.path.join(folder, "x.idx"), "wb").write(bytes(index) + record * 255)
PYTHON
mkdir "$work/h"
status=0
t "$build/honmonmount" "$work/hostile-set/x.idx" "$work/h" 2> "$work/err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$work/err")" = "too large to mount: $work/hostile-set/x.idx (over 64 GiB; see -o max_gib)" ] \
  || fail "the hostile set: $status $(cat "$work/err")"
undo_mount "$work/h"
t "$build/honmonmount" "$work/hostile-set/x.idx" "$work/h" -o max_gib=0 || fail "the hostile set with no limit"
[ "$(stat -c %s "$work/h/HONMON")" = $(( 4096 + 255 * 65535 * 65535 * 16 )) ] || fail "its size: $(stat -c %s "$work/h/HONMON")"
[ "$(tail -c 16 "$work/h/HONMON")" = fffffffffffffffx ] || fail "its last bytes: $(tail -c 16 "$work/h/HONMON")"
unmount "$work/h"

# Every failure before the mount is up: one line, status 1, no mount.
echo not a folder > "$work/file"
mkdir "$work/f"
cases=(
  "$work/file|can't mount: $work/file: Not a directory"
  "$work/f -o workers=-1|bad option: workers=-1 (a whole number, 0 for one per CPU)"
  "$work/f -o workers=four|bad option: workers=four (a whole number, 0 for one per CPU)"
  "$work/f -o cache_mib=-1|bad option: cache_mib=-1 (a whole number of MiB)"
  "$work/f -o cache_mib=|bad option: cache_mib= (a whole number of MiB)"
  "$work/f -o max_gib=1.5|bad option: max_gib=1.5 (a whole number of GiB, 0 for no limit)"
  "$work/f -o nonsense|can't mount: unknown option(s): \`-o nonsense'"
  "$work/absent|can't mount: bad mount point \`$work/absent': No such file or directory"
  "$work/f extra|can't mount: invalid argument \`extra'"
  "$work/f -o uid=x|bad option: uid=x (a whole number)"
  "$work/f -o umask=8|bad option: umask=8 (an octal number of at most 777)"
)
for c in "${cases[@]}"; do
  read -r -a arguments <<< "${c%%|*}"
  for mode in background -f; do
    flags=()
    [ "$mode" = -f ] && flags=(-f)
    status=0
    t "$build/honmonmount" "${flags[@]}" "$idx" "${arguments[@]}" > "$work/out" 2> "$work/err" || status=$?
    [ "$status" = 1 ] || fail "${c%%|*} ($mode): status $status"
    [ "$(cat "$work/err")" = "${c#*|}" ] || fail "${c%%|*} ($mode) said: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "${c%%|*} ($mode) printed: $(cat "$work/out")"
  done
done
! grep -q " $work/f fuse" /proc/mounts || fail "a failed mount is there"
# A mount onto the set's own folder, or a folder above it, would hide the
# set (and with -s wait for its own answer when it opens a data file
# again): refused, however the folder is spelt.
mkdir -p "$work/own/sets"
cp -r "$sample" "$work/own/sets/set"
for c in "set|set" "set -s|set" "set/.|set" "../sets/set|set" ".|." "..|.."; do
  read -r -a arguments <<< "${c%%|*}"
  shown=$(cd "$work/own/sets" && cd "${c#*|}" && pwd)
  undo_mount "$shown"
  for mode in background -f; do
    flags=()
    [ "$mode" = -f ] && flags=(-f)
    status=0
    (cd "$work/own/sets" && t "$build/honmonmount" "${flags[@]}" set/dict.idx "${arguments[@]}") > "$work/out" 2> "$work/err" || status=$?
    [ "$status" = 1 ] && [ "$(cat "$work/err")" = "can't mount: $shown: it holds the set" ] \
      || fail "mounted onto ${c%%|*} ($mode): $status $(cat "$work/err")"
    ! is_mounted "$shown" || fail "${c%%|*} ($mode) is mounted"
  done
done
# The usage line for a missing operand.
status=0
"$build/honmonmount" "$idx" 2> "$work/err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$work/err")" = "$build/honmonmount INDEX MOUNTPOINT [-f] [-o cache_mib=N,workers=N,max_gib=N,OPTION,...]" ] \
  || fail "the usage: $status $(cat "$work/err")"

# --help: honmonmount's usage and options, then FUSE's, on standard output.
"$build/honmonmount" --help > "$work/out" 2> "$work/err" || fail "--help failed"
[ ! -s "$work/err" ] || fail "--help wrote to standard error: $(cat "$work/err")"
[ "$(head -n 1 "$work/out")" = "usage: $build/honmonmount INDEX MOUNTPOINT [-f] [-o cache_mib=N,workers=N,max_gib=N,OPTION,...]" ] \
  || fail "--help begins $(head -n 1 "$work/out")"
for option in cache_mib= workers= max_gib= "default 64" allow_other; do
  grep -q -e "$option" "$work/out" || fail "--help does not mention $option"
done
! grep -q '<mountpoint>' "$work/out" || fail "--help shows FUSE's usage line"

# A hostile stored name on a terminal: its control bytes are shown, not sent.
mkdir "$work/hostile"
cp "$idx" "$work/hostile/dict.idx"
printf '\033]0;T\007\000' | dd of="$work/hostile/dict.idx" bs=1 seek=145 conv=notrunc status=none
TERM=dumb t script -qec "$build/honmonmount $work/hostile/dict.idx $work/f" /dev/null > "$work/tty" || true
grep -q -F "can't open: \\033]0;T\\007" "$work/tty" || fail "on a terminal: $(od -c "$work/tty" | head)"
! grep -q $'\033' "$work/tty" || fail "an escape reached the terminal"
"$build/honmonmount" "$work/hostile/dict.idx" "$work/f" 2> "$work/err" || true
[ "$(cat "$work/err")" = "$(printf "can't open: \033]0;T\007")" ] || fail "off a terminal the name is changed"
echo "mount tool tests passed"
