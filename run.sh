#!/usr/bin/env bash
# Installs what is missing, builds, and starts Gelk2 on the files given.
#   ./run.sh [files...]            Gelk2; with no file it opens a small demo stack
#   ./run.sh kalvern               the stack histogram comparison program (stacks through File > Open)
#   ./run.sh pellory               the allocation probe
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"

program=gelk2
case "${1:-}" in
  kalvern|pellory) program="$1"; shift ;;
esac
if [ "$program" = kalvern ] && [ $# -gt 0 ]; then
  echo "Kalvern takes no files: open the stacks with its File > Open or drop them on its window." >&2
  exit 2
fi
# Only the program to start; ./test.sh builds the tests and benchmarks.
"$here/scripts/build.sh" "$here/build" --target "$program"

if [ "$program" = gelk2 ] && [ $# -eq 0 ]; then
  demo="$here/build/demo/demo.pic"
  if [ ! -f "$demo" ]; then
    mkdir -p "$here/build/demo"
    /usr/bin/python3 "$here/scripts/make_demo_stack.py" "$demo"
  fi
  set -- "$demo"
fi

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$here/build/$program" "$@"
fi
exec "$here/build/$program" "$@"
