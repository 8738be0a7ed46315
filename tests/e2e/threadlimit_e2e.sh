#!/usr/bin/env bash
# Gelk2 started under a limit of 10 processes and threads (prlimit --nproc):
# it ends within a bounded time with a sentence that names the limit and a
# plain non-zero exit status, instead of waiting for ever for a thread the
# start-up cannot make. The limit binds only a user without the right to
# exceed it: as root the program runs as the user nobody, from a copy in the
# script's work folder, since nobody may be unable to enter the folder that
# holds the build (a checkout only its owner can enter, a home folder).
#   tests/e2e/threadlimit_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools prlimit timeout

program="$gelk2"
as_user=()
if [ "$(id -u)" = 0 ]; then
  need_tools setpriv xauth
  # nobody reaches the program, and the display through a copy of its
  # cookie, in the work folder, and the settings folder through its own.
  chmod 755 "$work"
  program="$work/gelk2"
  cp "$gelk2" "$program" && chmod 755 "$program" || fail "could not copy gelk2 to $work"
  if [ -n "${XAUTHORITY:-}" ]; then
    xauth -f "$XAUTHORITY" extract "$work/xauth" "$DISPLAY" || fail "could not copy the display's cookie"
    chmod 644 "$work/xauth"
  fi
  mkdir -p "$work/home"
  chown 65534:65534 "$work/home"
  as_user=(env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XAUTHORITY="$work/xauth"
           setpriv --reuid=65534 --regid=65534 --clear-groups)
  "${as_user[@]}" test -x "$program" \
    || fail "the user nobody cannot run $program: a folder above $work is closed to it (TMPDIR)"
fi
cd "$work" || fail "no work folder"

log="$work/threads10"
timeout 60 "${as_user[@]}" prlimit --nproc=10 "$program" >"$log.stdout" 2>"$log.stderr"
status=$?
[ "$status" = 124 ] && fail "under 10 threads gelk2 did not end within 60 s"
[ "$status" -ge 128 ] && fail "under 10 threads gelk2 ended by signal $(( status - 128 ))"
[ "$status" = 0 ] && fail "under 10 threads gelk2 ended with status 0"
grep -q "could not start the [0-9]* threads it needs to start.*(ulimit -u)" "$log.stderr" \
  || fail "under 10 threads the limit is not named"
pass "under 10 threads: status $status, the limit named"
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
