#!/usr/bin/env bash
# Configures and builds the project in build/ (or the folder given as $1).
#   scripts/build.sh [dir] [-DNAME=VALUE...] [--target NAME...]
# With targets given, builds only those (and what they need); otherwise all.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$here/build}"
shift || true
options=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=("$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" --target "${targets[@]}"
else
  cmake --build "$dir"
fi
