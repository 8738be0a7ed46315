#!/usr/bin/env bash
# A write beyond the file-size limit (ulimit -f) while gelk2 runs, from
# outside under the caller's X server (test.sh runs it under xvfb-run): a
# stack loaded, the limit lowered under the running program, a TIFF
# snapshot taken. The write is refused with "File too large" in the
# snapshot's box, nothing is left behind, and the program lives on.
#   tests/e2e/sizelimit_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool prlimit xprop

stack="$work/cells.pic"
/usr/bin/python3 "$(dirname "$0")/../../scripts/make_demo_stack.py" "$stack" || fail "writing $stack"
mkdir -p "$work/shots"
cd "$work/shots" || exit 1
log="$work/gelk2"
# Its output goes through pipes, which no file-size limit reaches.
"$gelk2" "$stack" > >(cat >"$log.stdout") 2> >(cat >"$log.stderr") &
pid=$!
wait_loaded "$log.stdout" || fail "the stack did not load"
main=$(wait_for_window "Gelk") || fail "no main window"
pass "stack loaded"

# Window menu: going up from the first entry wraps to the end; five up is
# Snapshot.
menu_keys alt+w "Up Up Up Up Up Return" || fail "the Window menu did not open${menu_box:+ (a box \"$menu_box\" is up)}"
dialog=$(wait_for_window "SnapShot") || fail "the snapshot dialog did not open"

# Files of this program may now grow to 4 KiB; a snapshot is larger.
prlimit --pid "$pid" --fsize=4096 || fail "could not lower the file-size limit of gelk2"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool mousemove --window "$dialog" 30 $((HEIGHT - 30)) click 1
box=$(wait_for_window "Cannot write to file")
kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "gelk2 was ended by the write (exit $?)"; }
[ -n "$box" ] || fail "no box says that the snapshot was not written"
grep -Eq "Cannot write (.*/)?gelk0000\.tif: File too large" "$log.stderr" \
  || fail "the reason is not given for gelk0000.tif: $(grep -m2 'Cannot write' "$log.stderr")"
left=$(ls -A "$work/shots")
[ -z "$left" ] || fail "the refused snapshot left files behind: $left"
pass "the refused snapshot says \"File too large\", leaves nothing, and gelk2 lives on"

# The box closes and the program still answers.
keys_to "$box" Return
wait_for_windows "Cannot write to file" 0 || fail "the box did not close"
kill -0 "$pid" 2>/dev/null || fail "gelk2 ended after the box"
pass "gelk2 goes on after the box"
stop_program
echo "sizelimit end-to-end: all passed"
