#!/usr/bin/env bash
# Gelk2 started under address-space limits too small for its start-up
# (prlimit --as): each start ends within a bounded time with a sentence that
# names the limit and a plain exit status, never a signal (a crash in the GL
# driver) or a hang (a thread that never starts). The first run, far below
# the need, tells the need; the others lie between that and the need.
#   tests/e2e/startlimit_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools prlimit timeout

# Runs gelk2 under a limit of $1 MB with the files that follow, writing to
# $log.stdout and $log.stderr; prints its exit status.
run_limited() { # <MB> [files...]
  local mb="$1"
  shift
  timeout 60 prlimit --as=$(( mb * 1024 * 1024 )) "$gelk2" "$@" >"$log.stdout" 2>"$log.stderr"
  echo $?
}

log="$work/limit400"
status=$(run_limited 400)
[ "$status" = 124 ] && fail "under 400 MB gelk2 did not end within 60 s"
[ "$status" -ge 128 ] && fail "under 400 MB gelk2 ended by signal $(( status - 128 ))"
grep -q "limited to 400 MB" "$log.stderr" || fail "under 400 MB the limit is not named"
need=$(sed -n 's/.*at least \([0-9]*\) MB to start.*/\1/p' "$log.stderr" | head -1)
[ -n "$need" ] || fail "under 400 MB the address space needed is not named"
pass "under 400 MB: needs $need MB, status $status"

for mb in $(( need / 2 )) $(( need * 3 / 4 )) $(( need - 64 )); do
  log="$work/limit$mb"
  status=$(run_limited "$mb")
  [ "$status" = 124 ] && fail "under $mb MB gelk2 did not end within 60 s"
  [ "$status" -ge 128 ] && fail "under $mb MB gelk2 ended by signal $(( status - 128 ))"
  [ "$status" = 0 ] && fail "under $mb MB gelk2 ended with status 0"
  grep -q "limited to $mb MB" "$log.stderr" || fail "under $mb MB the limit is not named"
  pass "under $mb MB: status $status, the limit named"
done
# A stack named on the command line is loaded during the start-up: just above
# the need without it, the need with it is told instead of the driver
# failing on the stack.
stack="$work/named.tif"
write_ramp_stack "$stack" 120
mb=$(( need + 64 ))
log="$work/stack$mb"
status=$(run_limited "$mb" "$stack")
[ "$status" = 124 ] && fail "under $mb MB with a stack gelk2 did not end within 60 s"
[ "$status" -ge 128 ] && fail "under $mb MB with a stack gelk2 ended by signal $(( status - 128 ))"
[ "$status" = 0 ] && fail "under $mb MB with a stack gelk2 ended with status 0"
grep -q "to start on this machine with the stack named on its command line.*limited to $mb MB" "$log.stderr" \
  || fail "under $mb MB the need with the stack is not told"
pass "under $mb MB with a $(( $(stat -c %s "$stack") / 1048576 )) MB stack: status $status, the need with it told"
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
