#!/usr/bin/env bash
# Drives the gelk2 program from outside, under the X server of the caller
# (test.sh runs it under xvfb-run): start-up lines, the stack on the screen in
# the palette given, the help and no-OpenGL exits, and the command-line
# messages.   tests/e2e/gelk2_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"
# Every check runs; the failures are counted and named at the end.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Grabs the screen to $1 and prints its centre's counts when the stack is
# drawn there (more than 2000 pixels), else nothing.
drawn_counts() { # <screen shot>
  local counts
  import -window root "$1" 2>/dev/null || return 1
  counts=$(centre_counts "$1")
  [ "${counts%% *}" -gt 2000 ] && echo "$counts"
  return 0
}
# Starts gelk2 with the arguments, waits until the stack is loaded (or the
# time runs out) and drawn the same in two grabs running, grabs the screen,
# and ends the program.
run_and_grab() {
  local out="$1" shot="$2"; shift 2
  "$gelk2" "$@" >"$out.stdout" 2>"$out.stderr" &
  local pid=$!
  wait_loaded "$out.stdout"
  # The first frames come later on a loaded machine.
  grep -q "Made it to stack Loaded!!!" "$out.stdout" 2>/dev/null && wait_settled drawn_counts "$shot" >/dev/null
  import -window root "$shot" 2>/dev/null
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# Counts the pixels of the screen's centre (the view) that are drawn

stack="$samples/tiff/mri-stack_ij_8bit.tif"
if [ ! -f "$stack" ]; then
  echo "skip: $stack is not there"
else
  # 1. The stack in the default grey palette.
  run_and_grab "$work/grey" "$work/grey.png" "$stack"
  if grep -q "^Debug: Max 2D texture size: " "$work/grey.stdout" \
     && grep -q "^Debug: Max 3D Texture size: " "$work/grey.stdout" \
     && grep -q "^Debug: ARB_texture_non_power_of_two" "$work/grey.stdout" \
     && grep -q "^Debug: Paletted textures " "$work/grey.stdout" \
     && grep -q "^Debug: Made it to stack Loaded!!!" "$work/grey.stdout"; then
    pass "probe lines, then the stack loaded"
  else
    fail "start-up lines missing"; cat "$work/grey.stdout" | grep Debug | head -20
  fi
  read -r drawn grey notred < <(centre_counts "$work/grey.png")
  if [ "$drawn" -gt 2000 ] && [ "$grey" -eq "$drawn" ]; then
    pass "the stack is drawn in grey ($drawn pixels)"
  else
    fail "grey stack: $drawn drawn, $grey grey"
  fi

  # 2. With a red palette written by the palette writer: drawn pixels are red.
  "$build/e2e_writemap" "$work/red.map" 255 0 0 || fail "writing the red palette"
  run_and_grab "$work/red" "$work/red.png" "$stack" "$work/red.map"
  read -r drawn grey notred < <(centre_counts "$work/red.png")
  if [ "$drawn" -gt 2000 ] && [ "$notred" -eq 0 ]; then
    pass "the stack is drawn in red ($drawn pixels)"
  else
    fail "red stack: $drawn drawn, $notred not red"
  fi

  # 3. Unknown arguments are named; stack, palette and two numbers give the usage line.
  run_and_grab "$work/odd" "$work/odd.png" "$stack" "$work/red.map" 3 4 no-such-thing
  if grep -q "^Debug: I have no idea what this is! no-such-thing" "$work/odd.stdout"; then
    pass "unknown argument named"
  else
    fail "unknown argument not named"
  fi
  if grep -qx "Usage: $gelk2 <stack file> <palette file>" "$work/odd.stderr" \
     && ! grep -q "Made it to stack Loaded" "$work/odd.stdout"; then
    pass "two numbers: usage line, no stack"
  else
    fail "two numbers"; cat "$work/odd.stderr"
  fi
fi

# 4. Help: both usage lines as warnings, exit 0, nothing opened.
"$gelk2" --help stack.pic >"$work/help.stdout" 2>"$work/help.stderr"
status=$?
if [ $status -eq 0 ] \
   && grep -qx "Warning: Usage: $gelk2 \[options\] <stacks> <maps>" "$work/help.stderr" \
   && grep -qxP "Warning: -b:\t\( geforce \| geforcefx \| radeon \)" "$work/help.stderr" \
   && ! grep -q "Max 2D" "$work/help.stdout"; then
  pass "--help"
else
  fail "--help (exit $status)"; cat "$work/help.stderr"
fi

# The help options are matched whole and without regard to case.
for option in -h '-?' --HELP -H; do
  "$gelk2" stack.pic "$option" >/dev/null 2>"$work/help2.stderr"
  status=$?
  if [ $status -eq 0 ] && [ "$(grep -c '^Warning: ' "$work/help2.stderr" | tr -d ' ')" -ge 2 ]; then
    pass "help option $option"
  else
    fail "help option $option (exit $status)"
  fi
done

# 5. No OpenGL: one warning, exit 255.
QT_QPA_PLATFORM=minimal "$gelk2" >"$work/nogl.stdout" 2>"$work/nogl.stderr"
status=$?
if [ $status -eq 255 ] && grep -qx "Warning: This system has no OpenGL support. Exiting." "$work/nogl.stderr"; then
  pass "no OpenGL"
else
  fail "no OpenGL (exit $status)"; cat "$work/nogl.stderr"
fi

# 6. Closing: Ctrl+Q asks about the unsaved default palette; "Cancel" keeps
# Answers the "Unsaved Palettes" box with the keys, again while it stays open
# (keys sent before the box has the focus are lost). Fails without a box.
answer_box() {
  local box
  box=$(wait_for_window "Unsaved Palettes") || return 1
  for _ in $(seq 1 "$(retries 5)"); do
    xdotool windowfocus --sync "$box" 2>/dev/null
    xdotool key "$@"
    windows_within "Unsaved Palettes" 0 5 && return 0
  done
  return 0
}
if [ ! -f "$stack" ]; then
  echo "skip: closing steps need $stack"
elif ! command -v xdotool >/dev/null; then
  fail "xdotool is not installed (scripts/deps.sh)"
else
  config="$work/config"
  mkdir -p "$config"
  XDG_CONFIG_HOME="$config" "$gelk2" "$stack" >"$work/close.stdout" 2>"$work/close.stderr" &
  pid=$!
  wait_loaded "$work/close.stdout"
  main=$(wait_for_window "Gelk")
  xdotool windowfocus --sync "$main" 2>/dev/null; xdotool key --window "$main" ctrl+q
  box=yes
  answer_box Tab Tab space || box=""
  if [ -n "$box" ] && kill -0 "$pid" 2>/dev/null && [ ! -e "$config/Gelk2/Gelk2.conf" ]; then
    pass "Cancel in \"Unsaved Palettes\" keeps the program running and writes nothing"
  else
    fail "Cancel on close (box: ${box:-none})"
  fi
  # Answering "No" from outside does not close the box yet when the editor's
  # palettes are loaded too: the program is ended here, and the settings
  # written at close are checked in-process (ui/main files tests).
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
fi

# 7. Single-page TIFF files named together are the slices of one stack, and
# the log says so (the three channel planes of the Olympus sample).
planes="$samples/oif/Cell 1 mitoEGFP.oif.files"
if [ ! -f "$planes/s_C001.tif" ]; then
  echo "skip: $planes is not there"
else
  run_and_grab "$work/planes" "$work/planes.png" "$planes/s_C001.tif" "$planes/s_C002.tif" "$planes/s_C003.tif"
  if grep -qx "3 single-page TIFF files read as the slices of one stack" "$work/planes.stdout" \
     && grep -q "Made it to stack Loaded!!!" "$work/planes.stdout"; then
    pass "three single-page TIFF files: the log says they are the slices of one stack"
  else
    fail "three single-page TIFF files: no line saying how they were taken"
    grep -i "tiff\|slices" "$work/planes.stdout" | head -5
  fi
fi

[ $failures -eq 0 ] && echo "gelk2 end-to-end: all passed" || echo "gelk2 end-to-end: $failures failed"
exit $((failures > 0))
