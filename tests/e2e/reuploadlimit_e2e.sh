#!/usr/bin/env bash
# Image operations on a large stack while gelk2's address space is capped a
# little above what it already takes (prlimit --as on the running program):
# Edit > Invert Intensities five times and Edit > Flip > X Axis three times.
# Each one ends, nothing crashes, and the view draws what the samples now
# are: the bright block of the stack, at the left when loaded, is dark and at
# the right afterwards.
#   tests/e2e/reuploadlimit_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool prlimit import convert

# 1024 x 1024 x 60 16-bit samples (120 MiB): low ramps, and a bright block
# in the upper left of every slice.
stack="$work/block.tif"
write_ramp_stack "$stack" 60 block
start_with_stack "$stack" 400

before=$(wait_view_half "left bright") || fail "the loaded stack is drawn with its block $before, not left bright"

# The cap: what the program takes now and 30 MB more (raised again later).
cap_address_space 30

operation() { # <name> <keys after alt+e>...
  local name="$1"
  edit_operation "$name" 60 "${@:2}"
  # The progress box (titled as the main window) closes after the upload.
  wait_operation_closed "$name"
  pass "$name under the cap"
}
for n in 1 2 3 4 5; do
  operation "inversion $n" "Up Up Up Return"
done
for n in 1 2 3; do
  operation "flip along X $n" "Up Up Up Up Up Right" "Return"
done

after=$(wait_view_half "right dark") || fail "after five inversions and three flips the block is drawn $after, not right dark"
pass "the view draws the inverted and flipped samples"

prlimit --pid "$pid" --as=unlimited:unlimited || fail "could not lift the cap"
stop_program
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
