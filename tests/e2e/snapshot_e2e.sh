#!/usr/bin/env bash
# Snapshots of gelk2 driven from outside, under the caller's X server
# (test.sh runs it under xvfb-run): a real stack loaded from the command line,
# the snapshot dialog opened from the Window menu, the camera button clicked,
# and the files read by tiffinfo and tifffile.
#   tests/e2e/snapshot_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"

stack="$samples/tiff/mri-stack_ij_8bit.tif"
if [ ! -f "$stack" ]; then
  echo "skip: $stack is not there"
  exit 0
fi
command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/deps.sh)"
command -v tiffinfo >/dev/null || fail "tiffinfo is not installed (scripts/deps.sh)"


mkdir -p "$work/config" "$work/shots"
cd "$work/shots" || exit 1
XDG_CONFIG_HOME="$work/config" "$gelk2" "$stack" >"$work/gelk2.stdout" 2>"$work/gelk2.stderr" &
pid=$!
wait_loaded "$work/gelk2.stdout" || fail "the stack did not load"
pass "stack loaded"

# Window menu: the entries stand in alphabetical order and the first is
# active when it opens; going up wraps to the end: Z Intensity Correction,
# View, Statistics, Stack Manager, Snapshot.
main=$(wait_for_window "Gelk") || fail "no main window"
xdotool windowfocus --sync "$main" 2>/dev/null
sleep 0.5
xdotool key --window "$main" alt+w
sleep 0.5
for _ in $(seq 1 5); do xdotool key Up; done
xdotool key Return
dialog=$(wait_for_window "SnapShot") || fail "the snapshot dialog did not open"
pass "snapshot dialog opened from the Window menu"

# The camera button stands at the bottom left of the dialog.
click_camera() {
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool mousemove --window "$dialog" 30 $((HEIGHT - 30)) click 1
}
click_camera
wait_for_file "$work/shots/gelk0000.tif" || fail "no gelk0000.tif in the working folder"
pass "the default snapshot wrote gelk0000.tif in the working folder"

tiffinfo "$work/shots/gelk0000.tif" >"$work/tiffinfo.txt" 2>&1 || fail "tiffinfo: $(cat "$work/tiffinfo.txt")"
grep -q "Bits/Sample: 8" "$work/tiffinfo.txt" || fail "not 8 bits: $(cat "$work/tiffinfo.txt")"
width=$(sed -n 's/.*Image Width: \([0-9]*\).*/\1/p' "$work/tiffinfo.txt")
height=$(sed -n 's/.*Image Length: \([0-9]*\).*/\1/p' "$work/tiffinfo.txt")
pass "tiffinfo reads an 8-bit image of ${width} x ${height}"

read -r shape drawn < <(/usr/bin/python3 - "$work/shots/gelk0000.tif" <<'EOF'
import sys, warnings
warnings.simplefilter('ignore')
import numpy as np, tifffile
a = tifffile.imread(sys.argv[1])
grey = a.ndim == 2
ok = a.dtype == np.uint8 and (grey or (a.ndim == 3 and a.shape[2] == 3))
print('%s:%dx%d' % ('grey' if grey else 'rgb', a.shape[1], a.shape[0]) if ok else 'bad', int((a > 8).sum()))
EOF
)
[ "$shape" = "grey:${width}x${height}" ] || [ "$shape" = "rgb:${width}x${height}" ] \
  || fail "tifffile reads $shape, tiffinfo ${width}x${height}"
[ "${drawn:-0}" -gt 1000 ] || fail "the snapshot shows no stack ($drawn bright samples)"
pass "tifffile reads the same $shape image with the stack drawn ($drawn bright samples)"

# The chooser moved on: the next click writes gelk0001.tif.
click_camera
wait_for_file "$work/shots/gelk0001.tif" || fail "the second snapshot was not gelk0001.tif"
pass "the next snapshot is gelk0001.tif"

echo "snapshot end-to-end: all passed"
