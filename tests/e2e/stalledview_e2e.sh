#!/usr/bin/env bash
# Image operations on a 240 MiB stack while gelk2's address space is capped
# only 8 MB above what it takes (prlimit --as on the running program): five
# inversions and seven flips along X. Each ends and nothing crashes. A view
# that cannot start a thread to draw with, or finds no room under the cap for
# a frame, says so once in a box and covers itself with the same sentence, so that no closed progress box or menu seems
# to stay on it; once the cap is lifted it draws the result by itself.
#   tests/e2e/stalledview_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool prlimit import convert xprop

# 1024 x 1024 x 120 16-bit samples: low ramps, and a bright block in the
# upper left of every slice.
stack="$work/big8.tif"
write_ramp_stack "$stack" 120 block
start_with_stack "$stack"

state=$(wait_view_half "left bright" covered) || fail "the loaded stack is drawn $state, not with its block left bright"

cap_address_space 8

boxes=0
# A frame asked for now: under the cap the view finds no room for it, and
# its box comes before the menus are used.
ask_frame
operation() { # <name> <keys after alt+e>...
  view_operation "$@"
  pass "$1 under the cap"
}
for n in 1 2 3 4 5; do
  operation "inversion $n" "Up Up Up Return"
done
for n in 1 2 3 4 5 6 7; do
  operation "flip along X $n" "Up Up Up Up Up Right" "Return"
done
stalled=$(grep -cE "could not start a thread to draw with|has no room to draw" "$log.stderr")
# A view that could not draw says so in a box, which may come after the
# last operation's progress box has closed.
[ "$stalled" -gt 0 ] && [ "$boxes" = 0 ] && { wait_for_window "View error" >/dev/null || true; }
close_view_box

if [ "$stalled" -gt 0 ]; then
  [ "$boxes" = 1 ] || fail "the view could not draw $stalled times; its box came $boxes times, not once"
  pass "the view could not draw under the cap and said so once in a box"
  if [ "$(tail -n 1 <(grep -E "could not start a thread to draw|has no room to draw|The view draws again" "$log.stderr"))" != \
       "Warning: The view draws again." ]; then
    state=$(wait_view_half covered covered) || fail "the view cannot draw, yet it shows $state instead of saying so"
    pass "the view that cannot draw is covered by its sentence"
  fi
else
  [ "$boxes" = 0 ] || fail "a box said the view cannot draw, but the log has no such failure"
  pass "the view drew under the cap"
fi

prlimit --pid "$pid" --as=unlimited:unlimited || fail "could not lift the cap"
# No key, no click: the view draws again by itself.
state=$(wait_view_half "right dark" covered) ||
  fail "with the cap lifted the view shows $state, not the block right dark"
pass "with the cap lifted the view draws the inverted and flipped samples by itself"
stop_program
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
