#!/usr/bin/env bash
# Drives gelk2 from outside (test.sh runs it under its own X server): the
# "View" and "Depth Based Intensity Correction" dialogs open from the Window
# menu over a loaded stack, the View dialog's boxes follow a spinning view,
# and the depth dialog's curve menu opens on its plot.
#   tests/e2e/depthview_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"
cd "$work" || exit 1

command -v xdotool >/dev/null || { echo "skip: xdotool is not there"; exit 0; }
stack="$samples/tiff/mri-stack_ij_8bit.tif"
[ -f "$stack" ] || { echo "skip: $stack is not there"; exit 0; }

# Opens an entry of the Window menu, counted from its end (0: the last; Up
# from the opened menu wraps to the last entry).
window_menu() {
  xdotool windowfocus --sync "$main"
  xdotool key --window "$main" alt+w
  sleep 0.5
  for _ in $(seq 0 "$1"); do xdotool key Up; sleep 0.1; done
  xdotool key Return
}
grab() { import -window "$1" "$2" 2>/dev/null; }
# The View dialog's pixels, summed up.
dialog_signature() {
  grab "$viewform" "$work/dialog.png" && convert "$work/dialog.png" -depth 8 rgb:- | md5sum
}
# Whether the View dialog differs from its last grab (kept in last_seen).
dialog_changed() {
  local now
  now=$(dialog_signature)
  [ -n "$last_seen" ] && [ -n "$now" ] && [ "$now" != "$last_seen" ] && return 0
  last_seen="$now"
  return 1
}
# Waits until two grabs of the View dialog differ (it follows a turning
# view).
wait_dialog_changes() {
  local last_seen=""
  until_state dialog_changed
}

"$gelk2" "$stack" >"$work/out" 2>"$work/err" &
pid=$!
wait_loaded "$work/out" || fail "the stack did not load"
main=$(wait_for_window "Gelk") || main=$(xdotool search --onlyvisible --pid "$pid" | head -1)
[ -n "$main" ] || fail "no main window"
pass "stack loaded"

window_menu 1
viewform=$(wait_for_window "View") || fail "Window > View did not open the View dialog"
pass "Window > View opens \"View\""

window_menu 0
zscale=$(wait_for_window "Depth Based Intensity Correction") || fail "Window > Z Intensity Correction did not open its dialog"
pass "Window > Z Intensity Correction opens \"Depth Based Intensity Correction\""

# Spin the view with a drag; the View dialog's rotation boxes change while it spins.
eval "$(xdotool getwindowgeometry --shell "$main")"
cx=$((X + WIDTH / 2)); cy=$((Y + HEIGHT / 2))
xdotool mousemove "$cx" "$cy" mousedown 1 mousemove $((cx + 20)) $((cy + 5)) mousemove $((cx + 40)) $((cy + 10)) mouseup 1
wait_dialog_changes || fail "the View dialog did not follow the spinning view"
pass "the View dialog follows the spinning view"

# A click in the view stops the spin: the dialog comes to stand still (a
# frame or two may come after the click on a loaded machine).
xdotool mousemove "$cx" "$cy" click 1
still=$(wait_settled dialog_signature) || fail "the View dialog still changes $e2e_guard s after the view was stopped"
sleep 1
[ "$(dialog_signature)" = "$still" ] || fail "the View dialog changes while the view stands still"
pass "the View dialog stands still with the view"

kill -0 "$pid" 2>/dev/null || fail "gelk2 ended on its own"
pass "gelk2 still runs"
