#!/usr/bin/env bash
# The statistics dialog of gelk2 driven from outside, under the X server of
# the caller (test.sh runs it under xvfb-run): a real stack opened from the
# command line, Window > Statistics, then Control+C; the table printed after
# "Debug: " must equal numpy's statistics of the same file.
#   tests/e2e/analysis_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"


stack="$samples/tiff/mri-stack_ij_8bit.tif"
if [ ! -f "$stack" ]; then
  echo "skip: $stack is not there"
  exit 0
fi
command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/deps.sh)"

mkdir -p "$work/config" "$work/run"
cd "$work/run"
XDG_CONFIG_HOME="$work/config" "$gelk2" "$stack" >"$work/out" 2>"$work/err" &
pid=$!
wait_loaded "$work/out" || fail "the stack did not load"
main=$(wait_for_window "Gelk") || fail "no main window"
# The progress dialog, also named "Gelk", goes first.
wait_progress_closed || fail "the load's progress box stays up"

# Window > Statistics: the menu opens on its first item and Up wraps to the
# last ("Z Intensity Correction", "View", "Statistics").
stats=""
for _ in 1 2 3; do
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool key --window "$main" alt+w
  sleep 0.5
  xdotool key Up Up Up Return
  stats=$(wait_for_window "Intensity Statistics") && break
  xdotool key Escape Escape
done
[ -n "$stats" ] && pass "Window > Statistics shows \"Intensity Statistics\"" || fail "no statistics dialog"

# The pass starts, ends and fills the table. Control+C in the dialog
# prints the table; until the pass has filled it its cells are empty, so
# it is copied again until its count is there.
wait_for_line "$work/out" "Debug: arrays 1 index 0" || fail "no statistics pass started"
# The count of the last table printed, or nothing.
last_count() {
  grep -A1 "^Debug: 	Channel 0$" "$work/out" | grep "^Total Voxels" | tail -1 | cut -f2
}
for _ in $(seq 1 "$(retries 1)"); do
  xdotool windowfocus --sync "$stats" 2>/dev/null
  xdotool key --window "$stats" ctrl+c
  sleep 1
  [ -n "$(last_count)" ] && break
done
grep -q "^Debug: 	Channel 0$" "$work/out" || fail "Control+C printed no table"
[ -n "$(last_count)" ] || fail "the statistics pass filled no table within $e2e_guard s"

if /usr/bin/python3 - "$stack" "$work/out" <<'PY'
import sys
import numpy as np
import tifffile
a = tifffile.imread(sys.argv[1]).astype(np.int64)
lines = open(sys.argv[2], encoding='utf-8', errors='replace').read().split('\n')
# The last table copied: the earlier ones may be from before the pass ended.
i = len(lines) - 1 - lines[::-1].index('Debug: \tChannel 0')
got = lines[i + 1:i + 9]
v = a[(a >= a.min()) & (a <= a.max())]
high = int(v.max())
plane = int(np.nonzero((a == high).any(axis=(1, 2)))[0][0]) if high > 0 else 0
want = [
    'Total Voxels\t%d' % v.size,
    'Total Intensity\t%d' % v.sum(),
    'Mean Intensity\t%g' % (v.sum() / v.size),
    'Minimum\t%d' % v.min(),
    'Maximum\t%d' % high,
    'Mode\t%d' % np.bincount(v).argmax(),
    'Brightest\tslice %d' % plane,
    '',
]
if got != want:
    print('got ', got)
    print('want', want)
    sys.exit(1)
PY
then
  pass "the copied table equals numpy's count, sum, mean, lowest, highest, mode and brightest plane"
else
  fail "the copied table differs from numpy's"
fi

kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
echo "analysis end-to-end: all passed"
