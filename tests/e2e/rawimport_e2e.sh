#!/usr/bin/env bash
# The raw import from outside: files written by numpy are typed into the
# "Import Stack" dialog of the running program (File > Load > Raw Stack...),
# which loads them, or refuses a file one byte too short with its box.
#   tests/e2e/rawimport_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"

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
  keys_to "$main" alt+f Right Down Down Return
  chooser=$(wait_for_window "Choose a file to open") || fail "$name: no file question"
  sleep 0.5
  type_to "$chooser" "$file"
  keys_to "$chooser" Return
  dialog=$(wait_for_window "Import Stack") || fail "$name: no Import Stack dialog"
  sleep 0.5
  keys_to "$dialog" Tab Tab # from the file name past its "..." button to X
  type_to "$dialog" "$3"; keys_to "$dialog" Tab
  type_to "$dialog" "$4"; keys_to "$dialog" Tab
  type_to "$dialog" "$5"; keys_to "$dialog" Tab Tab Tab Tab
  type_to "$dialog" "$6"; keys_to "$dialog" Tab
  for _ in $(seq 1 "$7"); do keys_to "$dialog" Down; done
  keys_to "$dialog" Tab
  type_to "$dialog" "$8"; keys_to "$dialog" Tab space
  import_dialog="$dialog"
}

import_raw eight "$work/eight.raw" 32 24 10 1 0 0
if wait_loaded "$work/eight.stdout" && grep -q "\*\*\* made it here \*\*\*" "$work/eight.stdout" \
   && grep -q "x: 32 y: 24 z: 10" "$work/eight.stdout" && grep -q "channels: 1 bitDepth: 8" "$work/eight.stdout"; then
  pass "an 8-bit raw file written by numpy loads through the dialog"
else
  stop_program; fail "8-bit raw file did not load"
fi
stop_program

import_raw short "$work/short.raw" 32 24 10 1 0 0
if box=$(wait_for_window "File Load Error") && ! grep -q "made it here" "$work/short.stdout"; then
  pass "a file one byte short is refused with \"File Load Error\""
else
  stop_program; fail "the short file was not refused"
fi
stop_program

import_raw twelve "$work/twelve.raw" 16 12 6 2 1 64
if wait_loaded "$work/twelve.stdout" && grep -q "x: 16 y: 12 z: 6" "$work/twelve.stdout" \
   && grep -q "channels: 2 bitDepth: 12" "$work/twelve.stdout"; then
  pass "a 12-bit two-channel raw file with a header loads"
else
  stop_program; fail "12-bit raw file did not load"
fi
stop_program

echo "rawimport end-to-end: all passed"
