#!/usr/bin/env bash
# honmonmount over the fault file system (tests/fault_fs), mounted in the
# background by a relative path as a user mounts a disc: once a range of one
# data file cannot be read, the reads that need it get EIO, with one line
# "can't read: PATH" on standard error under -f, and every other entry and
# the rest of HONMON still read; a set with an unreadable file from the start
# is not mounted, with that line and status 1. Every mount is undone.
#   mount_fault_test.sh BUILD_DIR
# Exits 77 (skipped) when this machine cannot mount FUSE, saying why.
set -euo pipefail
build=$(cd "$1" && pwd)
skip() { echo "SKIPPED: $1"; exit 77; }
here=$(dirname "$0")
source "$here/fault_fs.sh"
if why=$(fault_fs_unavailable "$build/fault_fs"); then skip "$why"; fi

work=$(mktemp -d)
source "$here/mount_undo.sh"
fail() { echo "FAIL: $1"; exit 1; }
t() { timeout 60 "$@"; }

# Three data files; B's middle byte is the unreadable one.
"$build/make-text" 11 400000 "$work/a.txt"
"$build/make-text" 12 800000 "$work/b.txt"
"$build/make-text" 13 300000 "$work/c.txt"
"$build/honmonpack" --index "$work/set/x.idx" --block-size 16384 A.DAT="$work/a.txt" B.DAT="$work/b.txt" \
  C.DAT="$work/c.txt"
"$build/honmonconv" "$work/set/x.idx" "$work/whole.out" > /dev/null
middle=$(( $(stat -c %s "$work/set/B.DAT") / 2 ))
cd "$work"
fault_fs_mount "$build/fault_fs" set disc

# Mounted by a relative path, in the background (-f keeps its messages on
# standard error), then B's middle byte goes bad.
mkdir mnt
undo_mount "$work/mnt"
"$build/honmonmount" -f disc/x.idx mnt 2> mnt.err &
undo_daemon $!
daemon=$!
for _ in $(seq 1200); do [ -e mnt/HONMON ] && break; sleep 0.05; done
[ -e mnt/HONMON ] || { cat mnt.err; fail "the mount did not appear"; }
fault_fs_rules disc "eio B.DAT $middle $(( middle + 1 ))"
if t cat mnt/entries/001-B.DAT > /dev/null 2> cat.err; then fail "B read whole"; fi
grep -q "Input/output error" cat.err || { cat cat.err; fail "the read of B did not give EIO"; }
t cmp mnt/entries/000-A.DAT a.txt
t cmp mnt/entries/002-C.DAT c.txt
# HONMON up to B, and past it.
a_end=$(( 2048 + $(stat -c %s a.txt) ))
t cmp <(head -c "$a_end" mnt/HONMON) <(head -c "$a_end" whole.out)
c_start=$(( a_end + $(stat -c %s b.txt) ))
t cmp <(tail -c +$(( c_start + 1 )) mnt/HONMON) <(tail -c +$(( c_start + 1 )) whole.out)
fusermount3 -u mnt
wait "$daemon" || fail "honmonmount -f did not end with status 0"
[ -s mnt.err ] || fail "no line on standard error for the failed read"
if grep -v -x -F "can't read: disc/B.DAT" mnt.err; then fail "other lines on standard error"; fi

# Unreadable from the start: no mount, one line, status 1.
mkdir mnt2
if "$build/honmonmount" disc/x.idx mnt2 2> mnt2.err; then
  undo_mount "$work/mnt2"
  fail "a set with an unreadable data file was mounted"
fi
[ "$(cat mnt2.err)" = "can't read: disc/B.DAT" ] || fail "the message was: $(cat mnt2.err)"
! grep -q " $work/mnt2 fuse" /proc/mounts || fail "mnt2 was mounted"
echo "mount fault tests passed"
