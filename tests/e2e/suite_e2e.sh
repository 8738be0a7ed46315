#!/usr/bin/env bash
# The whole program driven from outside, under the X server of the caller
# (test.sh runs it under xvfb-run): each real sample file opened, drawn and
# closed with Ctrl+Q; damaged input; a session saved and opened again from
# another folder; the help and no-OpenGL exits. One line per check; the
# suite stops at the first failure and shows what it saw.
#   tests/e2e/suite_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"
skip() { echo "skip: $*"; }

command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/deps.sh)"
command -v import >/dev/null || fail "import (ImageMagick) is not installed (scripts/deps.sh)"


# Starts gelk2 in folder $1 with the remaining arguments; sets $pid and $log
# (the stdout and stderr files are $log.stdout and $log.stderr).
start_gelk2() {
  local folder="$1" name="$2"; shift 2
  log="$work/$name"
  (cd "$folder" && exec env XDG_CONFIG_HOME="$config" "$gelk2" "$@" >"$log.stdout" 2>"$log.stderr") &
  pid=$!
  pids+=("$pid")
}

# Pixels of the view area (the middle of the main window) brighter than the
# background; prints the count.
view_pixels() { # <window id> <shot file>
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root "$2" 2>/dev/null || { echo 0; return; }
  local w=$((WIDTH / 2)) h=$((HEIGHT / 2))
  convert "$2" -crop "${w}x${h}+$((X + WIDTH / 4))+$((Y + HEIGHT / 4))" -depth 8 rgb:- | /usr/bin/python3 -c '
import sys
d = sys.stdin.buffer.read()
print(sum(1 for i in range(0, len(d) - 2, 3) if max(d[i], d[i + 1], d[i + 2]) > 8))'
}

# Mean grey of the view area, for comparing two runs.
view_mean() { # <window id> <shot file>
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root "$2" 2>/dev/null
  convert "$2" -crop "$((WIDTH / 2))x$((HEIGHT / 2))+$((X + WIDTH / 4))+$((Y + HEIGHT / 4))" \
    -colorspace gray -format "%[fx:255*mean]" info:
}

# The mean grey of the view once the stack is drawn (above 0.5) and the same
# in two grabs running, the load's progress box closed: the first frames
# come later on a loaded machine. Prints the last mean seen.
drawn_mean() { # <window id> <shot file>
  local mean
  mean=$(view_mean "$1" "$2")
  python3 -c "import sys; sys.exit(0 if float('${mean:-0}') > 0.5 else 1)" 2>/dev/null && echo "$mean"
  return 0
}
settled_mean() { # <window id> <shot file>
  wait_progress_closed || { view_mean "$1" "$2"; return 1; }
  wait_settled drawn_mean "$1" "$2"
}

# Ctrl+Q on the main window, then "No" in every "Unsaved Palettes" box (and
# OK in a "File load error" box), until the program has ended; sets status to its exit code ("running" when
# it did not end, "no-window" without a main window).
quit_with_no() { # <pid>
  local main box
  status="no-window"
  main=$(wait_for_window "Gelk") || return
  keys_to "$main" ctrl+q
  local quiet=0
  for _ in $(seq 1 $(( 4 * e2e_guard ))); do
    kill -0 "$1" 2>/dev/null || break
    box=$(xdotool search --onlyvisible --name "^Unsaved Palettes\$" 2>/dev/null | head -1)
    if [ -n "$box" ]; then
      keys_to "$box" Escape # Escape answers "No"
      quiet=0
      sleep 0.5
    elif box=$(xdotool search --onlyvisible --name "^File load error\$" 2>/dev/null | head -1) && [ -n "$box" ]; then
      # A load's box that came late, on a loaded machine, holds the quit.
      keys_to "$box" Return
      quiet=0
      sleep 0.5
    else
      # Keys sent before a window has the focus are lost: ask again.
      quiet=$((quiet + 1))
      if [ $quiet -ge 12 ] && xdotool search --onlyvisible --name "^Gelk\$" >/dev/null 2>&1; then
        keys_to "$main" ctrl+q
        quiet=0
      fi
      sleep 0.25
    fi
  done
  if kill -0 "$1" 2>/dev/null; then
    status="running"
    return
  fi
  wait "$1"
  status=$?
}

config="$work/config"
mkdir -p "$config"

# ------------------------------------------------------------ 1. real files
for sample in tiff/mri-stack_ij_8bit.tif tiff/mri-stack_ij_16bit.tif lsm/nytra_test.lsm stk/movie.stk; do
  file="$samples/$sample"
  if [ ! -f "$file" ]; then
    skip "$sample is not there"
    continue
  fi
  name=$(basename "$sample" | tr -c 'A-Za-z0-9\n' '_')
  extra=()
  if [ "$sample" = stk/movie.stk ]; then
    # Its 16-bit samples lie between 93 and 109: through a grey ramp over
    # 16 bits they are black. A flat white palette shows where it is drawn.
    for _ in $(seq 1 256); do echo "255 255 255 255"; done >"$work/white.map"
    extra=("$work/white.map")
  fi
  start_gelk2 "$work" "$name" "$file" "${extra[@]}"
  wait_for_line "$log.stdout" "Made it to stack Loaded!!!" || fail "$sample: never loaded"
  main=$(wait_for_window "Gelk") || fail "$sample: no main window"
  drawn=0
  # The first frames come later on a loaded machine.
  for _ in $(seq 1 60); do
    sleep 1
    drawn=$(view_pixels "$main" "$work/$name.png")
    [ "$drawn" -gt 500 ] && break
  done
  [ "$drawn" -gt 500 ] || fail "$sample: the view shows only background ($drawn pixels drawn)"
  quit_with_no "$pid"
  [ "$status" = 0 ] || fail "$sample: Ctrl+Q and No ended with '$status'"
  pass "$sample: loaded, drawn ($drawn pixels), Ctrl+Q and No exit 0"
done

# ------------------------------------------------------------ 2. damaged input
# Answers a "File load error" box if one opens, then quits; a crash or a
# hang fails.
damaged_run() { # <label> <args...>
  local label="$1"; shift
  start_gelk2 "$work" "damaged" "$@"
  local seen="" box calm=0
  for _ in $(seq 1 $(( 4 * e2e_guard ))); do
    box=$(xdotool search --onlyvisible --name "^File load error\$" 2>/dev/null | head -1)
    if [ -n "$box" ]; then
      seen="the \"File load error\" box"
      keys_to "$box" Return # again while it stays open
      calm=0
      sleep 0.5
      continue
    fi
    if [ -z "$seen" ] && grep -q "I have no idea what this is!" "$log.stdout" 2>/dev/null; then
      seen="the unknown-argument line"
    fi
    if [ -z "$seen" ] && grep -q "Made it to stack Loaded!!!" "$log.stdout" 2>/dev/null; then
      seen="a loaded stack"
    fi
    kill -0 "$pid" 2>/dev/null || break
    # Done once something was seen and no box came for two seconds.
    if [ -n "$seen" ]; then
      calm=$((calm + 1))
      [ $calm -ge 8 ] && break
    fi
    sleep 0.25
  done
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "$label: the program ended by itself (exit $?)"; }
  [ -n "$seen" ] || fail "$label: neither a message nor a stack"
  quit_with_no "$pid"
  [ "$status" = 0 ] || fail "$label: after $seen, Ctrl+Q ended with '$status'"
  pass "$label: $seen, no crash, Ctrl+Q exit 0"
}

stack="$samples/tiff/mri-stack_ij_8bit.tif"
if [ -f "$stack" ]; then
  size=$(stat -c %s "$stack")
  head -c $((size / 2)) "$stack" >"$work/half.tif"
  damaged_run "a sample cut in half" "$work/half.tif"
  "$build/e2e_writemap" "$work/p.map" 0 255 0 || fail "writing a palette"
  cp "$stack" "$work/s.tif"
  damaged_run "slices 10 to 999 of a 27-slice stack" "$work/s.tif" "$work/p.map" 10 999 1
else
  skip "damaged input needs $stack"
fi

# ------------------------------------------------------------ 4. exits (before the
# session, which takes longest)
"$gelk2" --help >"$work/help.stdout" 2>"$work/help.stderr"
status=$?
[ $status -eq 0 ] || fail "--help ended with $status"
pass "--help exit 0"
QT_QPA_PLATFORM=minimal "$gelk2" >"$work/nogl.stdout" 2>"$work/nogl.stderr"
status=$?
[ $status -eq 255 ] || fail "QT_QPA_PLATFORM=minimal ended with $status"
pass "no OpenGL: exit 255"


# ------------------------------------------------------------ 3. session round trip
if [ -f "$stack" ]; then
  mkdir -p "$work/first" "$work/second"
  cp "$stack" "$work/first/s.tif"
  start_gelk2 "$work/first" "session1" "$work/first/s.tif"
  wait_for_line "$log.stdout" "Made it to stack Loaded!!!" || fail "session: the stack never loaded"
  main=$(wait_for_window "Gelk") || fail "session: no main window"
  first_mean=$(settled_mean "$main" "$work/session1.png") || fail "session: the view is not drawn steadily (mean grey $first_mean)"
  # File > Save > Save Session..., the name typed into the file dialog.
  before=$(xdotool search --onlyvisible --pid "$pid" --name '.+' 2>/dev/null | sort)
  keys_to "$main" alt+f
  sleep 0.5
  xdotool key Down Right 2>/dev/null # Load, Save and its submenu
  sleep 0.5
  xdotool key Down Return 2>/dev/null # Save Palette..., Save Session...
  dialog=""
  new_window() {
    dialog=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --pid "$pid" --name '.+' 2>/dev/null | sort) | head -1)
    [ -n "$dialog" ]
  }
  until_state new_window
  [ -n "$dialog" ] || fail "session: File > Save > Save Session... opened no file dialog"
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  sleep 0.5
  xdotool type --delay 20 "$work/first/saved.glk"
  xdotool key Return
  until_state file_written "$work/first/saved.glk"
  [ -s "$work/first/saved.glk" ] || fail "session: no session file written"
  quit_with_no "$pid"
  [ "$status" = 0 ] || fail "session: Ctrl+Q and No ended with '$status'"
  settings=$(find "$config" -name '*.conf' | head -1)
  grep -qs "first/s.tif" "$settings" || fail "session: the settings file (${settings:-none}) does not hold the recent stack"
  pass "session saved; the settings hold the recent stack"

  start_gelk2 "$work/second" "session2" "$work/first/saved.glk"
  wait_for_line "$log.stdout" "Made it to stack Loaded!!!" || fail "session: the saved session loaded no stack"
  main=$(wait_for_window "Gelk") || fail "session: no main window in the second run"
  second_mean=$(settled_mean "$main" "$work/session2.png") ||
    fail "session: the second run's view is not drawn steadily (mean grey $second_mean)"
  quit_with_no "$pid"
  [ "$status" = 0 ] || fail "session: second run, Ctrl+Q and No ended with '$status'"
  python3 -c "import sys; a, b = float('$first_mean'), float('$second_mean'); sys.exit(0 if abs(a - b) <= 2.0 and a > 0.5 else 1)" \
    || fail "session: the view differs (mean grey $first_mean, then $second_mean)"
  pass "session opened from another folder draws the same stack (mean grey $first_mean, $second_mean)"
else
  skip "the session round trip needs $stack"
fi

echo "suite end-to-end: all passed in $(( $(date +%s) - e2e_started )) s"
