#!/usr/bin/env bash
# Gelk2 started under address-space limits too small for its start-up
# (prlimit --as): each start ends within a bounded time with a sentence that
# names the limit and a plain exit status, never a signal (a crash in the GL
# driver) or a hang (a thread that never starts). The first run, far below
# the need, tells the need; the others lie between that and the need. At and
# above the need the program starts with a stack named on its command line
# and either shows it or refuses it in a box, never ending by a signal.
#   tests/e2e/startlimit_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools prlimit timeout xdotool truncate taskset

# What runs gelk2: the program itself, or a wrapper before it (taskset).
launch=("$gelk2")

# Runs gelk2 under a limit of $1 MB with the files that follow, writing to
# $log.stdout and $log.stderr; prints its exit status.
run_limited() { # <MB> [files...]
  local mb="$1"
  shift
  timeout 60 prlimit --as=$(( mb * 1024 * 1024 )) "${launch[@]}" "$@" >"$log.stdout" 2>"$log.stderr"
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
# Starts gelk2 under a limit of $1 MB with the files that follow and waits
# for its answer (start_under_limit); a loaded stack is given a few seconds
# more, in which a first draw that fails would end the program.
start_limited() { # <MB> [files...]
  log="$work/start$1"
  start_under_limit "$@"
  [ "$outcome" = loaded ] && sleep 3
  return 0
}
# Whether gelk2 ($pid) still runs a few seconds after its answer: a first
# draw that fails would end it by a signal.
still_running() {
  sleep 3
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

# The need covers the program and the first draw of a stack; a stack named
# on the command line does not change it. At the need and a little above it
# the named stack either loads and is drawn, or is refused with the load's
# reason in a box while the program runs. Beyond the need the load keeps
# back the room each frame asks (160 MB) and what the loading thread keeps
# (72 MB); the need holds what the program takes when the load counts (on 2
# and on 8 processors it took up to 970 and 1850 MB, 80 and 60 MB below its
# start-up's share). With room for those and for the stack's figure (87 MB),
# the stack loads and is drawn, on any processors.
kept_beyond_need=$(( 160 + 72 ))
stack="$work/named.tif"
write_ramp_stack "$stack" 8 block
# What the load accepts, the view draws: the load keeps back the room of the
# first draw and of each frame, so the stack is shown, its block on the left.
drawn() { # <MB>
  local state
  state=$(wait_view_half "left bright" covered) ||
    fail "under $1 MB the load took the 16 MB stack, but the view shows $state instead of drawing it (windows up: $(windows_up))"
}
for mb in "$need" $(( need + 50 )) $(( need + 150 )); do
  start_limited "$mb" "$stack"
  case "$outcome" in
    loaded | refused) still_running || fail "under $mb MB gelk2 ended after the stack was $outcome" ;;
    *) fail "under $mb MB with a 16 MB stack: $outcome" ;;
  esac
  if [ "$outcome" = loaded ]; then drawn "$mb"; fi
  pass "under $mb MB with a 16 MB stack: $outcome, the program runs on"
  stop_program
done
mb=$(( need + kept_beyond_need + 150 ))
start_limited "$mb" "$stack"
[ "$outcome" = loaded ] || fail "under $mb MB (room for the stack beyond what the load keeps back) with a 16 MB stack: $outcome"
still_running || fail "under $mb MB gelk2 ended after drawing the stack"
drawn "$mb"
pass "under $mb MB the 16 MB stack is loaded and drawn, the program runs on"
stop_program
# A stack larger than the whole limit is refused by the load, in a box,
# however little of the limit the program itself takes on this machine.
big="$work/big.tif"
mb=$(( need + 100 ))
/usr/bin/python3 - "$big" <<'PY' || fail "writing $big"
import sys
import numpy as np
import tifffile
samples = tifffile.memmap(sys.argv[1], shape=(1400, 1024, 1024), dtype=np.uint16)
samples[:, :8, :8] = 1000
samples.flush()
PY
start_limited "$mb" "$big"
[ "$outcome" = refused ] || fail "under $mb MB a 2800 MB stack was not refused by the load: $outcome"
still_running || fail "under $mb MB gelk2 ended after refusing a 2800 MB stack"
pass "under $mb MB a 2800 MB stack is refused in a box, the program runs on"
rm -f "$big"
stop_program
# A file of 20 GB that holds no image: the program starts and says so.
zeros="$work/zeros.dat"
truncate -s 20G "$zeros" || fail "could not make a sparse file"
start_limited "$mb" "$zeros"
[ "$outcome" = refused ] || fail "under $mb MB with a 20 GB file of zeros: $outcome"
still_running || fail "under $mb MB gelk2 ended after a 20 GB file of zeros"
pass "under $mb MB a 20 GB file of zeros is named in a box, the program runs on"
stop_program
# On two processors (taskset) the program runs fewer threads and needs less:
# it asks for less than on the whole machine. Just above that it starts and
# either loads the named stack or refuses it (the load keeps back the room of
# the stack's first frames besides the stack's own figure) while it runs on;
# with room for the stack's figure beyond what the load keeps back, or under
# 2000 MB, it loads and draws it.
if [ "$(nproc)" -gt 2 ]; then
  launch=(taskset -c "$(first_processors 2)" "$gelk2")
  log="$work/two400"
  status=$(run_limited 400)
  need2=$(sed -n 's/.*at least \([0-9]*\) MB to start.*/\1/p' "$log.stderr" | head -1)
  [ -n "$need2" ] || fail "on two processors under 400 MB the address space needed is not named (status $status)"
  [ "$need2" -lt "$need" ] || fail "on two processors gelk2 needs $need2 MB, no less than the $need MB of $(nproc)"
  pass "on two processors gelk2 needs $need2 MB ($need MB on $(nproc))"
  start_limited $(( need2 + 16 )) "$stack"
  case "$outcome" in
    loaded | refused) still_running || fail "on two processors under $(( need2 + 16 )) MB gelk2 ended after the stack was $outcome" ;;
    *) fail "on two processors under $(( need2 + 16 )) MB with a 16 MB stack: $outcome" ;;
  esac
  if [ "$outcome" = loaded ]; then drawn $(( need2 + 16 )); fi
  pass "on two processors under $(( need2 + 16 )) MB with a 16 MB stack: $outcome, the program runs on"
  stop_program
  for mb in $(( need2 + kept_beyond_need + 150 )) 2000; do
    [ "$mb" -lt "$need2" ] && continue
    start_limited "$mb" "$stack"
    [ "$outcome" = loaded ] || fail "on two processors under $mb MB with a 16 MB stack: $outcome"
    still_running || fail "on two processors under $mb MB gelk2 ended after drawing the stack"
    drawn "$mb"
    pass "on two processors under $mb MB the 16 MB stack is loaded and drawn, the program runs on"
    stop_program
  done
  launch=("$gelk2")
fi
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
