#!/usr/bin/env bash
# Kalvern reads no command-line arguments: given file names it says that it
# takes no files and ends without opening them (its stacks come through
# File > Open and dropping); without any it comes up, ready to have a write
# beyond a file-size limit refused rather than be ended by it.
#   tests/e2e/kalvern_e2e.sh <build dir> <samples dir>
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
until_state program_ended
kill -0 "$pid" 2>/dev/null && fail "Kalvern kept running with file names it does not take"
wait "$pid"
code=$?
pid=""
[ "$code" -eq 2 ] || fail "Kalvern given file names ended with $code, not 2"
grep -qx "Kalvern takes no files: open the stacks with its File > Open or drop them on its window." "$log.stderr" \
  || fail "Kalvern did not say that it takes no files: $(cat "$log.stderr")"
# The image library names the reader of every file it opens.
if grep -q "I think" "$log.stdout"; then
  fail "Kalvern opened a file named on its command line: $(grep -m1 'I think' "$log.stdout")"
fi
pass "Kalvern given ${#args[@]} file names says that it takes no files and opens none of them"

"$kalvern" >"$log.stdout" 2>"$log.stderr" &
pid=$!
wait_for_window "Kalvern .006" >/dev/null || fail "no Kalvern window"
kill -0 "$pid" 2>/dev/null || fail "Kalvern ended"
# SIGXFSZ (25) ignored: a write beyond a file-size limit fails with "File
# too large" and the program lives on.
ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$pid/status")
(( (0x$ignored >> 24) & 1 )) || fail "Kalvern would be ended by a write beyond a file-size limit (SigIgn $ignored)"
pass "Kalvern started without file names, and a file-size limit refuses its writes without ending it"
stop_program
echo "kalvern end-to-end: all passed"
