# Sourced by the mount tests, once `work` is set.
# Every mount and every daemon of this script is written down here as it
# starts, and undone whatever ends the script: its own exit or failure, a
# signal (the EXIT trap), or a kill that runs no trap at all (the watchdog,
# a process of its own session that outlives the script). Undoing: a
# daemon is asked to end, then killed; a mount is unmounted, then lazily.
undo_list=$(mktemp)
undo_all() {
  local kind what started
  # A daemon is signalled only while it is still the process that started
  # (its start time unchanged): a pid that ended may have been reused.
  ours() { [ "$(cut -d ' ' -f 22 "/proc/$1/stat" 2> /dev/null)" = "$2" ]; }
  while read -r kind what started; do
    if [ "$kind" = pid ] && ours "$what" "$started"; then kill "$what" 2> /dev/null || true; fi
  done < "$1"
  while read -r kind what started; do
    if [ "$kind" = mount ] && grep -q " $what fuse" /proc/mounts; then
      fusermount3 -u "$what" 2> /dev/null || fusermount3 -uz "$what" 2> /dev/null || true
    fi
  done < "$1"
  sleep 0.2
  while read -r kind what started; do
    if [ "$kind" = pid ] && ours "$what" "$started"; then kill -KILL "$what" 2> /dev/null || true; fi
  done < "$1"
  return 0
}
# The watchdog: waits until this script's process is gone (the same pid
# and start time), then undoes the list, if the script did not.
script_start=$(cut -d ' ' -f 22 /proc/$$/stat)
setsid bash -c "$(declare -f undo_all)"'
  while [ "$(cut -d " " -f 22 /proc/'$$'/stat 2> /dev/null)" = '"$script_start"' ]; do sleep 0.5; done
  [ -e "$1" ] || exit 0
  undo_all "$1"
  rm -rf "$1" "$2"' watchdog "$undo_list" "$work" < /dev/null > /dev/null 2>&1 &
mounts=()
cleanup() {
  local m
  undo_all "$undo_list"
  for m in "${mounts[@]}"; do
    if grep -q " $m fuse" /proc/mounts; then echo "FAIL: $m is still mounted"; exit 1; fi
  done
  rm -rf "$work" "$undo_list"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# A mount point, and the daemon serving it, for the undoing.
undo_mount() { mounts+=("$1"); echo "mount $1" >> "$undo_list"; }
undo_daemon() { echo "pid $1 $(cut -d ' ' -f 22 "/proc/$1/stat")" >> "$undo_list"; }
