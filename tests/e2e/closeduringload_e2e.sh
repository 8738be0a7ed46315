#!/usr/bin/env bash
# Gelk2 closed while it reads a large stack named on the command line ends
# cleanly: Ctrl+Q while the progress box shows, "Unsaved Palettes" answered
# No (Escape), and the program exits with status 0, without an abort or
# "exception not rethrown". The stack (1 GiB of 16-bit slices) is written
# here and read from the disk, not the page cache, on two cores, so that
# its read outlasts the two seconds the program waits for its threads at
# exit. Cancel in the progress box during the same read leaves the program
# free for the next load at once.
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool taskset
[ -x "$gelk2" ] || fail "no gelk2 in $build"
cpus=$(first_processors 2)

stack="$work/big.tif"
/usr/bin/python3 - "$stack" <<'PY' || fail "writing the stack"
import sys
import numpy as np
import tifffile
# 512 slices of 1024 x 1024, each a shifted copy of one ramp.
y, x = np.mgrid[0:1024, 0:1024]
ramp = ((x * 7 + y * 3) % 4096).astype(np.uint16)
with tifffile.TiffWriter(sys.argv[1]) as tif:
    for z in range(512):
        tif.write(ramp + np.uint16(z), contiguous=True)
PY
# Out of the page cache: the read comes from the disk.
evict() {
  /usr/bin/python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY); os.fsync(fd)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED); os.close(fd)' "$stack"
}
# Whether the progress box is up beside the main window, both titled Gelk.
loading() { windows_counted "Gelk" 2; }

# 1. Quit during the read.
evict
log="$work/close"
taskset -c "$cpus" "$gelk2" "$stack" >"$log.stdout" 2>"$log.stderr" &
pid=$!
until_state loading || fail "no progress box for the load"
grep -q "Made it to stack Loaded" "$log.stdout" && skip_script "the stack loaded before the quit"
main=$(xdotool search --onlyvisible --name '^Gelk$' | head -1)
xdotool windowfocus --sync "$main" 2>/dev/null; xdotool key --window "$main" ctrl+q
# Every "Unsaved Palettes" box is answered No until the program has ended.
answer_no() {
  local box
  program_ended && return 0
  box=$(xdotool search --onlyvisible --name '^Unsaved Palettes$' 2>/dev/null | head -1)
  [ -n "$box" ] && { xdotool windowfocus --sync "$box" 2>/dev/null; xdotool key Escape; }
  return 1
}
until_state answer_no || fail "the program did not end after Quit"
wait "$pid"; status=$?; pid=""
if grep -q "exception not rethrown" "$log.stdout" "$log.stderr"; then
  fail "the loading thread's end was kept: exception not rethrown (exit $status)"
fi
[ "$status" -eq 0 ] || fail "Quit during the read ended with status $status"
pass "Quit during the read ends the program cleanly"

# 2. Cancel during the read: the read stops where it is (it does not go on
# to its end), the thread drops the load, and nothing is loaded.
evict
log="$work/cancel"
taskset -c "$cpus" "$gelk2" "$stack" >"$log.stdout" 2>"$log.stderr" &
pid=$!
until_state loading || fail "no progress box for the load"
box=""; least=""; box_w=0; box_h=0
for w in $(xdotool search --onlyvisible --name '^Gelk$'); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  if [ -z "$least" ] || [ $((WIDTH * HEIGHT)) -lt "$least" ]; then
    least=$((WIDTH * HEIGHT)); box=$w; box_w=$WIDTH; box_h=$HEIGHT
  fi
done
grep -q "exit readLayers" "$log.stdout" && skip_script "the read ended before the Cancel"
# The box's Cancel button is clicked, not Escape pressed: the box does not
# take the keyboard from the main window, and Escape in the view closes the
# main window, which ends the program. The button sits in the box's lower
# right corner, inside its 9-pixel margins.
xdotool mousemove --window "$box" $((box_w - 25)) $((box_h - 18)) click 1
# The thread's last line of a load; the read's own end must not come first.
wait_for_line "$log.stdout" "Deleted textures and quads" || fail "the load did not end after Cancel"
# The read may have ended before the program took the click on a loaded
# machine; after it, the read stops where it is.
sed -n '/Load cancelled/,$p' "$log.stdout" | grep -q "exit readLayers" && fail "the read went on to its end after Cancel"
grep -q "Load cancelled" "$log.stdout" || fail "the Cancel button did not cancel the load"
wait_progress_closed || fail "the progress box stays up after Cancel"
grep -q "Made it to stack Loaded" "$log.stdout" && fail "a stack was loaded after Cancel"
pass "Cancel during the read stops it"
stop_program
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
