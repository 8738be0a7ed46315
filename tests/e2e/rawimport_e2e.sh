#!/usr/bin/env bash
# The raw import from outside: files written by numpy are typed into the
# "Import Stack" dialog of the running program (File > Load > Raw Stack...),
# which loads them, or refuses a file one byte too short with its box.
#   tests/e2e/rawimport_e2e.sh <build dir> <samples dir>
set -uo pipefail
build="$(cd "${1:?build dir}" && pwd)"
gelk2="$build/gelk2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "rawimport end-to-end: failed"; exit 1; }
pass() { echo "ok: $*"; }

command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/deps.sh)"
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "skip: numpy is not installed"; exit 0; }

/usr/bin/python3 - "$work" <<'PY' || fail "numpy could not write the files"
import sys
import numpy as np
d = sys.argv[1]
z, y, x = np.indices((10, 24, 32))
((x + 2 * y + 5 * z) & 0xff).astype(np.uint8).tofile(f'{d}/eight.raw')
open(f'{d}/short.raw', 'wb').write(open(f'{d}/eight.raw', 'rb').read()[:-1])
z, y, x, c = np.indices((6, 12, 16, 2))
with open(f'{d}/twelve.raw', 'wb') as f:
    f.write(b'h' * 64)
    ((x * 131 + y * 17 + z * 1000 + c * 2000) & 0xfff).astype('<u2').tofile(f)
PY

wait_for_window() { # <title> -> window id
  for _ in $(seq 1 120); do
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.25
  done
  return 1
}
keys() { # <window> <keys...>: focus the window, then type
  local w="$1"; shift
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key --delay 80 "$@"
}
text() { # <window> <text>
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool type --delay 40 "$2"
}

# Starts the program, opens the import dialog for the file and fills in the
# layout: X Y Z channels, the bit depth item (0, 1, 2) and the offset.
import_raw() { # <name> <file> <x> <y> <z> <channels> <depth item> <offset>
  local name="$1" file="$2"
  mkdir -p "$work/$name/config"
  (cd "$work/$name" && XDG_CONFIG_HOME="$work/$name/config" exec "$gelk2") >"$work/$name.stdout" 2>"$work/$name.stderr" &
  pid=$!
  local main chooser dialog
  main=$(wait_for_window "Gelk") || fail "$name: no main window"
  sleep 1
  keys "$main" alt+f Right Down Down Return
  chooser=$(wait_for_window "Choose a file to open") || fail "$name: no file question"
  sleep 0.5
  text "$chooser" "$file"
  keys "$chooser" Return
  dialog=$(wait_for_window "Import Stack") || fail "$name: no Import Stack dialog"
  sleep 0.5
  keys "$dialog" Tab Tab # from the file name past its "..." button to X
  text "$dialog" "$3"; keys "$dialog" Tab
  text "$dialog" "$4"; keys "$dialog" Tab
  text "$dialog" "$5"; keys "$dialog" Tab Tab Tab Tab
  text "$dialog" "$6"; keys "$dialog" Tab
  for _ in $(seq 1 "$7"); do keys "$dialog" Down; done
  keys "$dialog" Tab
  text "$dialog" "$8"; keys "$dialog" Tab space
  import_dialog="$dialog"
}
wait_loaded() { # <name>
  for _ in $(seq 1 160); do
    grep -q "Made it to stack Loaded!!!" "$work/$1.stdout" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }

import_raw eight "$work/eight.raw" 32 24 10 1 0 0
if wait_loaded eight && grep -q "\*\*\* made it here \*\*\*" "$work/eight.stdout" \
   && grep -q "x: 32 y: 24 z: 10" "$work/eight.stdout" && grep -q "channels: 1 bitDepth: 8" "$work/eight.stdout"; then
  pass "an 8-bit raw file written by numpy loads through the dialog"
else
  stop; fail "8-bit raw file did not load"
fi
stop

import_raw short "$work/short.raw" 32 24 10 1 0 0
if box=$(wait_for_window "File Load Error") && ! grep -q "made it here" "$work/short.stdout"; then
  pass "a file one byte short is refused with \"File Load Error\""
else
  stop; fail "the short file was not refused"
fi
stop

import_raw twelve "$work/twelve.raw" 16 12 6 2 1 64
if wait_loaded twelve && grep -q "x: 16 y: 12 z: 6" "$work/twelve.stdout" \
   && grep -q "channels: 2 bitDepth: 12" "$work/twelve.stdout"; then
  pass "a 12-bit two-channel raw file with a header loads"
else
  stop; fail "12-bit raw file did not load"
fi
stop

echo "rawimport end-to-end: all passed"
