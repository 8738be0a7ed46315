#!/usr/bin/env bash
# Dialogs shown from the Window menu of the running program land beside the
# main window and inside the screen, and the stack manager stays above the
# main window's menu bar.   tests/e2e/placement_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool
stack="$samples/tiff/mri-stack_ij_8bit.tif"
[ -f "$stack" ] || skip_script "$stack is not there"

read -r screen_w screen_h < <(xdotool getdisplaygeometry)
log="$work/run"
"$gelk2" "$stack" >"$log.stdout" 2>"$log.stderr" &
pid=$!
wait_loaded "$log.stdout" || fail "the stack did not load"
main=$(wait_for_window "Gelk") || fail "no main window"

# x y w h of a window, from xdotool.
geometry() { # <window id>
  xdotool getwindowgeometry --shell "$1" | awk -F= '
    /^X=/ {x=$2} /^Y=/ {y=$2} /^WIDTH=/ {w=$2} /^HEIGHT=/ {h=$2}
    END {print x, y, w, h}'
}
# Opens a Window-menu entry with the keyboard: Alt+W, then the entry's
# position in the menu (Down presses from the first entry; the greyed-out
# Mask of Zero and Shader Tricks are passed over).
window_entry() { # <downs>
  keys_to "$main" alt+w
  sleep 0.5
  local i
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  xdotool key Return
  sleep 1
}
read -r mx my mw mh < <(geometry "$main")

# View is the 12th entry that can be chosen in the Window menu.
window_entry 11
view=$(wait_for_window "View" 20) || fail "Window > View showed no dialog"
read -r vx vy vw vh < <(geometry "$view")
[ $((vx + vw)) -le "$mx" ] || fail "the view dialog ($vx,$vy ${vw}x$vh) covers the main window at x=$mx"
[ "$vy" -ge 0 ] && [ $((vy + vh)) -le "$screen_h" ] || fail "the view dialog ($vy + $vh) leaves the screen ($screen_h)"
pass "Window > View: ${vw}x$vh at ($vx, $vy), left of the main window at x=$mx"

# Stack Manager is the 10th.
window_entry 9
manager=$(wait_for_window "Stack Manager" 20) || fail "Window > Stack Manager showed no dialog"
read -r sx sy sw sh < <(geometry "$manager")
[ "$sy" -ge 0 ] && [ $((sy + sh)) -le "$my" ] || fail "the stack manager ($sy + $sh) covers the main window at y=$my"
pass "Window > Stack Manager: ${sw}x$sh at ($sx, $sy), above the main window at y=$my"
stop_program
echo "placement end-to-end: all passed"
