#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# Tests labelled "display" open GL contexts and run under xvfb-run; the image
# library's tests run a second time in a build with address and
# undefined-behaviour sanitizers.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"
jobs=$(nproc)

"$here/scripts/build.sh" "$here/build"
"$here/scripts/build.sh" "$here/build-asan" -DGELK_SANITIZE=ON -DGELK_IMAGEFILE_ONLY=ON

status=0
cd "$here/build"
ctest --output-on-failure -j "$jobs" -LE '^display$' || status=1

# Display tests, two at a time: GL programs on one software X server crowd
# each other out on a small machine. The server does not reset when its last
# client leaves (-noreset): a test that connected during such a reset was
# refused or lost its connection. One that could not reach the X server at all ends with its
# own exit code (77; ctest reports it as skipped): only those run again, each
# time under a new server, at most twice more. A display test that fails in
# any other way fails at once, and one that never reached a server fails the
# run.
report="$here/build/Testing/display-tests.xml"
selection=(-L '^display$')
for attempt in 1 2 3; do
  rm -f "$report"
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --output-on-failure -j 2 --output-junit "$report" "${selection[@]}" || status=1
  if [ ! -f "$report" ]; then
    echo "The display tests did not run (no X server could be started)." >&2
    status=1
    break
  fi
  if ! unreached=$(/usr/bin/python3 "$here/scripts/unreached_tests.py" "$report" 77); then
    echo "The display tests' report could not be read: $report" >&2
    status=1
    break
  fi
  [ -z "$unreached" ] && break
  if [ "$attempt" -eq 3 ]; then
    echo "Display tests that never reached an X server: $unreached" >&2
    status=1
    break
  fi
  echo "Running again the display tests that could not reach the X server: $unreached"
  selection=(-R "$unreached")
done

# Gelk2 driven from outside, one script a topic (tests/e2e/*_e2e.sh), each
# under its own X server: start-up, the stack on the screen, help and no-OpenGL
# exits, command-line messages, and what the dialogs write.
samples_dir="$(grep -m1 '^GELK_SAMPLES_DIR:' "$here/build/CMakeCache.txt" | cut -d= -f2-)"
for script in "$here"/tests/e2e/*_e2e.sh; do
  echo "== $(basename "$script")"
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$script" "$here/build" "$samples_dir" || status=1
done

cd "$here/build-asan"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" || status=1

exit $status
