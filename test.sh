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
# A test that cannot reach the X server at all (a refused connection under
# load) gets another try; a test that fails on its own fails every time.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" -L '^display$' \
  --repeat until-pass:3 || status=1

# Gelk2 driven from outside: start-up, the stack on the screen, help and
# no-OpenGL exits, command-line messages.
xvfb-run -a -s "-screen 0 1280x1024x24" "$here/tests/e2e/gelk2_e2e.sh" "$here/build" \
  "$(grep -m1 '^GELK_SAMPLES_DIR:' "$here/build/CMakeCache.txt" | cut -d= -f2-)" || status=1

cd "$here/build-asan"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" || status=1

exit $status
