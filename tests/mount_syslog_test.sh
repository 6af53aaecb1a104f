#!/usr/bin/env bash
# honmonmount in the background says why a read failed in the system log
# (LOG_DAEMON), since its standard error goes nowhere: a data file cut
# short after mounting, a read that needs it gives EIO, and the log has the
# one line "can't read: PATH". The log is a socket of this test's at
# /dev/log, in a mount namespace of its own (over a /dev of its own that
# holds the devices the mount needs), so that no other program's log is
# touched and nothing is left behind.
#   mount_syslog_test.sh BUILD_DIR
# Exits 77 (skipped) where no mount namespace can be made (not root), or
# no FUSE mount.
set -euo pipefail
build=$(cd "$1" && pwd)
skip() { echo "SKIPPED: $1"; exit 77; }
[ -e /dev/fuse ] || skip "/dev/fuse is missing (no FUSE in this kernel or container)"
command -v python3 > /dev/null || skip "python3 is missing"
unshare -m true 2> /dev/null || skip "no mount namespace can be made here (it takes root)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make-text" 1 3000000 "$work/a.txt"
"$build/make-text" 2 3000000 "$work/b.txt"
"$build/honmonpack" --index "$work/set/x.idx" A.DAT="$work/a.txt" B.DAT="$work/b.txt" > /dev/null
b_path=$(sed -n 's/^opening //p' <<< "$("$build/honmonconv" "$work/set/x.idx" "$work/set.out")" | tail -n 1)
mkdir "$work/m" "$work/old-dev"

# In the namespace, which ends with this script's last process: the log's
# socket, the mount in the background, the cut, the read.
timeout 120 unshare -m --propagation private bash -s "$build" "$work" "$b_path" << 'INSIDE'
set -euo pipefail
build=$1 work=$2 b_path=$3
fail() { echo "FAIL: $1"; exit 1; }
mount --bind /dev "$work/old-dev"
mount -t tmpfs -o mode=755 tmpfs /dev
for device in null zero fuse urandom; do
  touch "/dev/$device"
  mount --bind "$work/old-dev/$device" "/dev/$device"
done
python3 - "$work/log" "$work/listening" << 'PYTHON' &
import socket, sys
log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
log.bind("/dev/log")
open(sys.argv[2], "w").close()
with open(sys.argv[1], "ab") as out:
    while True:
        out.write(log.recv(65536) + b"\n")
        out.flush()
PYTHON
listener=$!
server=""
trap 'kill $listener 2> /dev/null; [ -z "$server" ] || kill $server 2> /dev/null; umount -l "$work/m" 2> /dev/null || true' EXIT
for _ in $(seq 200); do [ -e "$work/listening" ] && break; sleep 0.05; done
[ -e "$work/listening" ] || fail "the log's socket did not start"

"$build/honmonmount" "$work/set/x.idx" "$work/m" 2> "$work/err" || fail "the mount failed: $(cat "$work/err")"
for p in $(pgrep -x honmonmount); do
  if tr '\0' '\n' < "/proc/$p/cmdline" | grep -q -x -F "$work/m"; then server=$p; fi
done
[ -n "$server" ] || fail "no process serves the mount"
[ ! -s "$work/err" ] || fail "the mount said: $(cat "$work/err")"
truncate -s 1000 "$b_path"
size=$(stat -c %s "$work/set.out")
if dd if="$work/m/HONMON" of=/dev/null iflag=skip_bytes skip=$((size - 5000)) bs=4096 status=none 2> "$work/dd.err"; then
  fail "a read of the cut file succeeded"
fi
grep -q "Input/output error" "$work/dd.err" || fail "the read gave $(cat "$work/dd.err")"
for _ in $(seq 100); do [ -s "$work/log" ] && break; sleep 0.05; done
# <27>: the daemons' facility (3), an error (3).
grep -q -x -E "<27>.* honmonmount\\[$server\\]: can't read: $b_path" "$work/log" \
  || fail "the system log has: $(cat "$work/log")"
if grep -v -E "can't read: $b_path\$" "$work/log"; then fail "other lines in the log"; fi
fusermount3 -u "$work/m"
INSIDE
echo "mount system log tests passed"
