#!/usr/bin/env bash
# Gelk2 started under a limit of 10 processes and threads (prlimit --nproc):
# it ends within a bounded time with a sentence that names the limit and a
# plain non-zero exit status, instead of waiting for ever for a thread the
# start-up cannot make. The limit binds only a user without the right to
# exceed it: as root the program runs as the user nobody.
#   tests/e2e/threadlimit_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools prlimit timeout

as_user=()
if [ "$(id -u)" = 0 ]; then
  need_tools setpriv xauth
  # nobody reaches the display through a copy of its cookie, and the
  # settings folder through its own.
  chmod 755 "$work"
  if [ -n "${XAUTHORITY:-}" ]; then
    xauth -f "$XAUTHORITY" extract "$work/xauth" "$DISPLAY" || fail "could not copy the display's cookie"
    chmod 644 "$work/xauth"
  fi
  mkdir -p "$work/home"
  chown 65534:65534 "$work/home"
  as_user=(env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XAUTHORITY="$work/xauth"
           setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

log="$work/threads10"
timeout 60 "${as_user[@]}" prlimit --nproc=10 "$gelk2" >"$log.stdout" 2>"$log.stderr"
status=$?
[ "$status" = 124 ] && fail "under 10 threads gelk2 did not end within 60 s"
[ "$status" -ge 128 ] && fail "under 10 threads gelk2 ended by signal $(( status - 128 ))"
[ "$status" = 0 ] && fail "under 10 threads gelk2 ended with status 0"
grep -q "could not start the [0-9]* threads it needs to start.*(ulimit -u)" "$log.stderr" \
  || fail "under 10 threads the limit is not named"
pass "under 10 threads: status $status, the limit named"
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
