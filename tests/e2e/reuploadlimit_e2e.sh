#!/usr/bin/env bash
# Image operations on a large stack while gelk2's address space is capped a
# little above what it already takes (prlimit --as on the running program):
# Edit > Invert Intensities five times and Edit > Flip > X Axis three times.
# Each one ends and nothing crashes. The cap leaves less than a frame needs:
# the view says so in a box, with its figures, instead of drawing; once the
# cap is lifted it draws what the samples now are by itself: the bright block
# of the stack, at the left when loaded, is dark and at the right.
#   tests/e2e/reuploadlimit_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool prlimit import convert xprop

# 1024 x 1024 x 60 16-bit samples (120 MiB): low ramps, and a bright block
# in the upper left of every slice.
stack="$work/block.tif"
write_ramp_stack "$stack" 60 block
start_with_stack "$stack"

before=$(wait_view_half "left bright") || fail "the loaded stack is drawn with its block $before, not left bright"

# The cap: what the program takes now and 30 MB more (raised again later).
cap_address_space 30

boxes=0
# A frame asked for now, before the menus are used.
ask_frame
operation() { # <name> <keys after alt+e>...
  view_operation "$@"
  pass "$1 under the cap"
}
for n in 1 2 3 4 5; do
  operation "inversion $n" "Up Up Up Return"
done
for n in 1 2 3; do
  operation "flip along X $n" "Up Up Up Up Up Right" "Return"
done

# A box that came while the last operation ended.
close_view_box
room=$(grep -c "has no room to draw" "$log.stderr")
[ "$room" -gt 0 ] || fail "under a cap 30 MB above what gelk2 takes, the view did not find too little room for a frame"
[ "$boxes" = 1 ] || fail "the view had no room to draw; its box came $boxes times, not once"
grep -q "a frame needs about [0-9]* MB of address space and the limit leaves [0-9]* MB" "$log.stderr" ||
  fail "the view's failure does not give its figures"
pass "the view said once in a box that it has no room to draw under the cap"

prlimit --pid "$pid" --as=unlimited:unlimited || fail "could not lift the cap"
# No key, no click: the view draws again by itself.
after=$(wait_view_half "right dark" covered) ||
  fail "with the cap lifted, after five inversions and three flips the block is drawn $after, not right dark"
pass "with the cap lifted the view draws the inverted and flipped samples"
stop_program
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
