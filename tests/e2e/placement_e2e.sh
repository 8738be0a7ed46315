#!/usr/bin/env bash
# Dialogs shown from the Window menu of the running program land beside the
# main window and inside the screen, the stack manager stays above the main
# window's menu bar, the time-frame movie maker leaves that bar in sight, a
# notice of the renderer dialog stands beside it, and the box File > Open
# raises for a file of no known format opens over the main window.   tests/e2e/placement_e2e.sh <build dir> <samples dir>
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
view=$(wait_for_window "View") || fail "Window > View showed no dialog"
read -r vx vy vw vh < <(geometry "$view")
[ $((vx + vw)) -le "$mx" ] || fail "the view dialog ($vx,$vy ${vw}x$vh) covers the main window at x=$mx"
[ "$vy" -ge 0 ] && [ $((vy + vh)) -le "$screen_h" ] || fail "the view dialog ($vy + $vh) leaves the screen ($screen_h)"
pass "Window > View: ${vw}x$vh at ($vx, $vy), left of the main window at x=$mx"

# Stack Manager is the 10th.
window_entry 9
manager=$(wait_for_window "Stack Manager") || fail "Window > Stack Manager showed no dialog"
read -r sx sy sw sh < <(geometry "$manager")
[ "$sy" -ge 0 ] && [ $((sy + sh)) -le "$my" ] || fail "the stack manager ($sy + $sh) covers the main window at y=$my"
pass "Window > Stack Manager: ${sw}x$sh at ($sx, $sy), above the main window at y=$my"

# True when the rectangles x y w h and x y w h overlap.
overlap() {
  [ "$1" -lt $(($5 + $7)) ] && [ "$5" -lt $(($1 + $3)) ] && [ "$2" -lt $(($6 + $8)) ] && [ "$6" -lt $(($2 + $4)) ]
}

# Advanced Movie Maker is the 1st entry: too wide for the room left of the
# main window, it must still leave the menu bar (File, Edit, ...) in sight.
window_entry 0
movie=$(wait_for_window "Zorar Ezidar") || fail "Window > Advanced Movie Maker showed no dialog"
read -r ax ay aw ah < <(geometry "$movie")
menu_h=20
! overlap "$ax" "$ay" "$aw" "$ah" "$mx" "$my" "$mw" "$menu_h" ||
  fail "the time-frame movie maker ($ax,$ay ${aw}x$ah) covers the main window's menu bar ($mx,$my ${mw}x$menu_h)"
[ "$ax" -ge 0 ] && [ $((ax + aw)) -le "$screen_w" ] && [ $((ay + ah)) -le "$screen_h" ] ||
  fail "the time-frame movie maker ($ax,$ay ${aw}x$ah) leaves the screen"
pass "Window > Advanced Movie Maker: ${aw}x$ah at ($ax, $ay), clear of the menu bar at y=$my"

# Renderer is the 8th. Choosing a stereo mode this display cannot show
# brings a notice, which stands beside the dialog, not over its Mode row.
window_entry 7
renderer=$(wait_for_window "Rendering Options") || fail "Window > Renderer showed no dialog"
xdotool windowfocus --sync "$renderer" 2>/dev/null
sleep 0.5
xdotool key Tab
sleep 0.3
xdotool key Down Down # Mode: Anaglyph Stereo, then Fullscreen Stereo
notice=""
notice_up() {
  local w
  for w in $(xdotool search --onlyvisible --name "^Rendering Options$" 2>/dev/null); do
    [ "$w" != "$renderer" ] && notice=$w
  done
  [ -n "$notice" ]
}
until_state notice_up
[ -n "$notice" ] || fail "choosing Fullscreen Stereo showed no notice"
read -r rx ry rw rh < <(geometry "$renderer")
read -r nx ny nw nh < <(geometry "$notice")
! overlap "$nx" "$ny" "$nw" "$nh" "$rx" "$ry" "$rw" "$rh" ||
  fail "the stereo notice ($nx,$ny ${nw}x$nh) covers the renderer dialog ($rx,$ry ${rw}x$rh)"
pass "the stereo notice: ${nw}x$nh at ($nx, $ny), beside the renderer dialog at ($rx, $ry ${rw}x$rh)"
keys_to "$notice" Return

# File > Load > Stack on a file of no known format: the stack-open dialog
# says so before it is shown, and its box opens over the main window.
printf 'not a stack\n' >"$work/junk.xyz"
keys_to "$main" alt+f Right Return
chooser=$(wait_for_window "Select first stack") || fail "File > Load > Stack showed no file dialog"
sleep 0.5
type_to "$chooser" "$work/junk.xyz"
keys_to "$chooser" Return
unknown=$(wait_for_window "Unknown file type") || fail "junk.xyz brought no \"Unknown file type\" box"
read -r ux uy uw uh < <(geometry "$unknown")
cx=$((ux + uw / 2))
cy=$((uy + uh / 2))
[ "$cx" -ge "$mx" ] && [ "$cx" -lt $((mx + mw)) ] && [ "$cy" -ge "$my" ] && [ "$cy" -lt $((my + mh)) ] ||
  fail "the Unknown file type box ($ux,$uy ${uw}x$uh) is not over the main window ($mx,$my ${mw}x$mh)"
pass "File > Load > Stack of junk.xyz: the box ${uw}x$uh at ($ux, $uy), over the main window at ($mx, $my)"
keys_to "$unknown" Return
stop_program
echo "placement end-to-end: all passed"
