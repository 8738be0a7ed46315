#!/usr/bin/env bash
# Kalvern reads no command-line arguments: a stack named after the program
# is not opened (its stacks come through File > Open and dropping), and the
# window comes up all the same.   tests/e2e/kalvern_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool
kalvern="$build/kalvern"
[ -x "$kalvern" ] || fail "$kalvern is not built"
# A stack of the project's own making, and a sample of several channels
# (which would ask for its channel) when it is there.
stack="$work/cells.pic"
/usr/bin/python3 "$(dirname "$0")/../../scripts/make_demo_stack.py" "$stack" || fail "writing $stack"
args=("$stack")
[ -f "$samples/dv/toxo.dv" ] && args+=("$samples/dv/toxo.dv")

log="$work/kalvern"
"$kalvern" "${args[@]}" >"$log.stdout" 2>"$log.stderr" &
pid=$!
main=$(wait_for_window "Kalvern .006") || fail "no Kalvern window"
sleep 2
kill -0 "$pid" 2>/dev/null || fail "Kalvern ended"
# The image library names the reader of every file it opens.
if grep -q "I think" "$log.stdout"; then
  fail "Kalvern opened a file named on its command line: $(grep -m1 'I think' "$log.stdout")"
fi
xdotool search --onlyvisible --name "^Which Channel\?\$" >/dev/null 2>&1 &&
  fail "Kalvern asked for the channel of a file named on its command line"
pass "Kalvern started with ${#args[@]} file names and opened none of them"
stop_program
echo "kalvern end-to-end: all passed"
