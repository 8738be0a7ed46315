#!/usr/bin/env bash
# A stack loaded with "Conserve Memory" gives its samples back after the
# upload and reads them again when an operation or an export needs them.
# The same small noisy stack is opened from a session twice, once plainly
# and once conserved, and each time Edit > Filter > Median (size 9), then
# Edit > Flip > X Axis, then File > Export > All Changes are run from the
# keyboard. Both exports hold the source median-filtered (9 x 9 in each
# slice, edges repeated) and then flipped, computed here with numpy, and
# after the flip and after the export the conserved run's view draws what
# the plain run's draws.
#   tests/e2e/conserveexport_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool import convert compare xprop

# 8-bit noise over a brightness that rises to the right, and a bright block
# at the left, so that both the filter and the flip show in the samples and
# in the view.
stack="$work/noisy.tif"
/usr/bin/python3 - "$stack" <<'PY' || fail "writing the stack"
import sys
import numpy as np
import tifffile
rng = np.random.default_rng(7)
z, y, x = 6, 80, 96
base = np.linspace(20, 120, x)[None, None, :] + np.zeros((z, y, x))
base[:, 20:60, 8:30] += 100
samples = np.clip(base + rng.normal(0, 40, (z, y, x)), 0, 255).astype(np.uint8)
tifffile.imwrite(sys.argv[1], samples)
PY

grey=$(/usr/bin/python3 -c 'print("".join("%d %d %d 255\n" % (i, i, i) for i in range(256)), end="")')
session() { # <path> <conserve 0 or 1>
  cat >"$1" <<XML
<!DOCTYPE GELK>
<session>
 <section name="Palettes">
  <palette depth="8" saved="0">$grey</palette>
 </section>
 <section name="Stacks">
  <stack>
   <slices first="0" last="5" step="1" subsample="1"/>
   <encoding conserve="$2"/>
   <timepoint label=""><file>$stack</file></timepoint>
   <channel palette="0" state="0"/>
  </stack>
 </section>
</session>
XML
}

# The view area of the main window ($main): below the menu bar, above the
# status bar (whose memory figure differs between the runs).
grab_view() { # <png>
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$main")"
  import -window root "$work/screen.png" 2>/dev/null || fail "could not grab the screen"
  convert "$work/screen.png" -crop "${WIDTH}x$(( HEIGHT - 100 ))+$X+$(( Y + 40 ))" +repage "$1" \
    || fail "could not crop the view"
}
# The view's pixels, summed up: changes when anything in the view does.
view_signature() {
  grab_view "$work/signature.png" && convert "$work/signature.png" -depth 8 rgb:- | md5sum
}
# Grabs the view once no progress box is up and the view has stopped
# changing (it draws after the samples change, later on a loaded machine).
grab_settled_view() { # <png> <what came before>
  wait_progress_closed || fail "$name: the progress box stays up after $2"
  wait_settled view_signature >/dev/null || fail "$name: the view still changes $e2e_guard s after $2"
  grab_view "$1"
}

# One run: loads the session, filters, flips, grabs the view to
# <name>-view.png and exports to <name>-export.tif.
run() { # <name> <conserve 0 or 1>
  local name="$1" dialog X Y WIDTH HEIGHT
  session "$work/$name.glk" "$2"
  log="$work/$name"
  "$gelk2" "$work/$name.glk" >"$log.stdout" 2>"$log.stderr" &
  pid=$!
  wait_loaded "$log.stdout" || fail "$name: the stack did not load"
  main=$(wait_for_window "Gelk") || fail "$name: no main window"
  wait_progress_closed || fail "$name: the load's progress box stays up"

  # Edit: going up from the first entry wraps to the end; the sixth from
  # the end is the Filter submenu, whose third entry is Median.
  local before
  before=$(uploads)
  edit_menu_keys "Up Up Up Up Up Up Right" "Down Down Return" ||
    fail "$name: the Edit menu did not open${menu_box:+ (a box \"$menu_box\" is up)}"
  dialog=$(wait_for_window "Event") || fail "$name: the median's parameters were not asked"
  keys_to "$dialog" ctrl+a
  type_to "$dialog" 9
  keys_to "$dialog" Return
  wait_upload "$name: the median" "$before"
  pass "$name: median of size 9"

  edit_operation "the flip along X" "Up Up Up Up Up Right" "Return"
  pass "$name: flipped along X"
  grab_settled_view "$work/$name-view.png" "the flip"

  # File > Export (the fourth entry) > All Changes (the third).
  menu_keys alt+f "Down Down Down Right" "Down Down Return" ||
    fail "$name: the File menu did not open${menu_box:+ (a box \"$menu_box\" is up)}"
  dialog=$(wait_for_window "Save As") || fail "$name: the export's file dialog did not open"
  # The file name, then the second file type (MTiff) from the list at the
  # dialog's bottom, then Save.
  type_to "$dialog" "$work/$name-export.tif"
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove --window "$dialog" 300 $(( HEIGHT - 24 )) click 1
  sleep 0.5
  xdotool key Down Return
  sleep 0.5
  keys_to "$dialog" Return
  wait_for_file "$work/$name-export.tif" || fail "$name: nothing exported"
  pass "$name: exported all changes"
  grab_settled_view "$work/$name-exported.png" "the export"
  stop_program
}

run plain 0
run conserved 1
log=""

# Every check runs, so that a failure says all that is wrong.
differ=$(compare -metric AE "$work/plain-view.png" "$work/conserved-view.png" null: 2>&1)
# After the export no box of the samples read again stays over the view.
differ_exported=$(compare -metric AE "$work/plain-exported.png" "$work/conserved-exported.png" null: 2>&1)
exports_ok=1
/usr/bin/python3 - "$stack" "$work/plain-export.tif" "$work/conserved-export.tif" <<'PY' || exports_ok=0
import sys
import numpy as np
import tifffile
from numpy.lib.stride_tricks import sliding_window_view
source = tifffile.imread(sys.argv[1])
plain = tifffile.imread(sys.argv[2])
conserved = tifffile.imread(sys.argv[3])
ok = True
for name, a in (("plain", plain), ("conserved", conserved)):
    if a.shape != source.shape or a.dtype != source.dtype:
        print("%s export: %s %s, source %s %s" % (name, a.shape, a.dtype, source.shape, source.dtype))
        sys.exit(1)
# 9 x 9 median in each slice, the edge samples repeated outside it; then X reversed.
padded = np.pad(source, ((0, 0), (4, 4), (4, 4)), mode="edge")
expected = np.median(sliding_window_view(padded, (9, 9), axis=(1, 2)), axis=(-2, -1)).astype(np.uint8)[:, :, ::-1]
for name, a in (("plain", plain), ("conserved", conserved)):
    wrong = int((a != expected).sum())
    if wrong:
        same_as_flipped = int((a == source[:, :, ::-1]).sum())
        print("%s export: %d of %d samples differ from the filtered and flipped source (%d equal the flipped source)"
              % (name, wrong, a.size, same_as_flipped))
        ok = False
if (plain != conserved).any():
    print("the conserved export differs from the plain one at %d samples" % int((plain != conserved).sum()))
    ok = False
sys.exit(0 if ok else 1)
PY
[ "$differ" = "0" ] || echo "the conserved run's view after the flip differs from the plain run's at $differ pixels"
[ "$differ_exported" = "0" ] ||
  echo "after the export the conserved run's window differs from the plain run's at $differ_exported pixels"
[ "$exports_ok" = 1 ] && [ "$differ" = "0" ] && [ "$differ_exported" = "0" ] || fail "the conserved run does not write or show what the plain run does"
pass "both exports hold the source filtered and flipped"
pass "after the flip and after the export the conserved run's view draws what the plain run's draws"
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
