# Sourced by the shell tests, after mount_undo.sh, for the fault file system
# (tests/fault_fs/fault_fs.cpp says what it does and how rules are written):
#
#   why=$(fault_fs_unavailable "$build/fault_fs") && skip "$why"
#   fault_fs_mount "$build/fault_fs" "$work/disc" "$work/fs" --rule "eio set/C.DAT 4096 6144"
#   fault_fs_rules "$work/fs" "shrink set/C.DAT 1000 after 500000"
#
# The mount and its daemon are undone with the script's others, and by the
# file system itself when the script ends without undoing them.

# Why the fault file system cannot run here, on standard output (status 0);
# status 1 when it can.
fault_fs_unavailable() {
  if [ ! -x "$1" ]; then echo "fault_fs was not built (no libfuse3: Debian libfuse3-dev)"
  elif [ ! -e /dev/fuse ]; then echo "/dev/fuse is missing (no FUSE in this kernel or container)"
  elif ! command -v fusermount3 > /dev/null; then echo "fusermount3 is missing (Debian: apt install fuse3)"
  else return 1
  fi
}

# fault_fs_mount PROGRAM SOURCE MOUNTPOINT [fault_fs options]: serves SOURCE
# at MOUNTPOINT with the rules of the control file MOUNTPOINT.rules (empty at
# first) and of the options; its messages go to MOUNTPOINT.err.
fault_fs_mount() {
  local program=$1 source=$2 point=$3 pid
  shift 3
  mkdir -p "$point"
  : > "$point.rules"
  undo_mount "$point"
  "$program" --end-with-parent --control "$point.rules" "$@" "$source" "$point" > "$point.ready" 2> "$point.err" &
  pid=$!
  undo_daemon "$pid"
  for _ in $(seq 1200); do
    grep -qx mounted "$point.ready" && return 0
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.05
  done
  cat "$point.err"
  echo "FAIL: the fault file system did not mount at $point"
  exit 1
}

# fault_fs_rules MOUNTPOINT RULE...: these rules from now on, in place of the
# earlier ones, in one step.
fault_fs_rules() {
  local point=$1
  shift
  printf '%s\n' "$@" > "$point.rules.next"
  mv -f "$point.rules.next" "$point.rules"
}
