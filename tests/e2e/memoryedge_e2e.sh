#!/usr/bin/env bash
# Gelk2 at the edge of its address space (prlimit --as): a 200 MiB 16-bit
# stack under the smallest limit its load accepts, and a few limits just
# above it. The stack loads and is drawn; then Edit > Invert Intensities,
# Edit > Filter > Median, Window > Statistics and Edit > Flip > X Axis, on
# every processor the machine lets it use. An operation that finds no memory
# says so in its box and leaves the stack as it was, and a view that finds no
# room for a frame says so in its box instead of drawing; whatever the limit,
# no step and no frame ends the program, and it still answers at the end.
# At the edge a preset movie saved from the Movie Maker ends without a box,
# and the view draws the stack again.
#   tests/e2e/memoryedge_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools prlimit xdotool xprop

# 1024 x 1024 x 100 16-bit samples (200 MiB).
stack="$work/edge.tif"
write_ramp_stack "$stack" 100 block

# The start's own need, from its refusal far below it.
log="$work/limit400"
launch=("$gelk2")
timeout 60 prlimit --as=$(( 400 << 20 )) "${launch[@]}" >"$log.stdout" 2>"$log.stderr"
need=$(sed -n 's/.*at least \([0-9]*\) MB to start.*/\1/p' "$log.stderr" | head -1)
[ -n "$need" ] || fail "under 400 MB the address space needed to start is not named"

# Starts gelk2 with the stack under <MB> (sets pid, log and main) and waits
# until it has drawn the stack, refused it or ended (sets outcome).
start_capped() { # <MB>
  log="$work/cap$1"
  start_under_limit "$1" "$stack"
}
# The load counts the room the process leaves at that moment, and what the
# process holds then moves from start to start by a thread's stack (8 MB)
# and a fresh allocation arena (64 MB): a pass of the view that runs during
# the check holds both. Measured with this stack, 10 starts each: the
# process held 872 to 948 MB at the load's checks on 2 processors, 1737 to
# 1813 MB on 8, never more than 76 MB apart. The edge found below is where a
# start that held little took the stack; a start that holds 76 MB more
# takes it 80 MB above (the search's step of 8 MB).
edge_moves=80
# Starts gelk2 under the first of <MB>, <MB> + 8 … <MB> + $edge_moves whose
# load takes the stack (sets cap to it) and waits until the view draws it.
start_drawn() { # <MB>
  local try
  for try in $(seq 0 8 "$edge_moves"); do
    start_capped $(( $1 + try ))
    [ "$outcome" = refused ] || break
    stop_program
  done
  cap=$(( $1 + try ))
  [ "$outcome" = refused ] &&
    fail "under $1 to $cap MB the load refused the stack every time, though it took it under $edge MB"
  [ "$outcome" = loaded ] || fail "under $cap MB the stack neither loaded nor was refused: $outcome"
  # What the load accepts, the view draws: the load keeps back the room of
  # the first draw and of each frame.
  state=$(wait_view_half "left bright" covered) ||
    fail "under $cap MB the load took the stack, but the view shows $state instead of drawing it (windows up: $(windows_up))"
}
# Fails when the program has ended, naming the step.
alive() { # <step>
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && return 0
  local status=0
  [ -n "$pid" ] && { wait "$pid"; status=$?; }
  pid=""
  [ "$status" -ge 128 ] && fail "under $cap MB gelk2 ended by signal $(( status - 128 )) at $1"
  fail "under $cap MB gelk2 ended (status $status) at $1"
}
# Closes a box titled <caption> when one is up; prints 1 when there was one.
close_box() { # <caption>
  local box
  box=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
  [ -n "$box" ] || { echo 0; return; }
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key Return
  wait_for_windows "$1" 0
  echo 1
}
# Waits until the image operation started last has ended ("Image operation
# ended" after <before> such lines), or its box is up; then closes its box.
# Sets said to "box" or "none".
operation_end() { # <step> <lines before>
  local step="$1" before="$2"
  for _ in $(seq 1 960); do
    alive "$step"
    [ "$(grep -c "Image operation ended" "$log.stdout")" -gt "$before" ] && break
    xdotool search --onlyvisible --name "^Image operation error\$" >/dev/null 2>&1 && break
    sleep 0.25
  done
  [ "$(grep -c "Image operation ended" "$log.stdout")" -gt "$before" ] ||
    xdotool search --onlyvisible --name "^Image operation error\$" >/dev/null 2>&1 ||
    fail "under $cap MB $step did not end within 240 s"
  # The box comes right after the line.
  for _ in $(seq 1 40); do
    alive "$step"
    xdotool search --onlyvisible --name "^Image operation error\$" >/dev/null 2>&1 && break
    grep -q "Image operation ended: changed" <(grep "Image operation ended" "$log.stdout" | tail -n +$(( before + 1 ))) && break
    sleep 0.25
  done
  if [ "$(close_box "Image operation error")" = 1 ]; then
    said=box
    boxes=$(( boxes + 1 ))
  else
    said=none
  fi
  alive "$step"
}
# A view whose drawing thread cannot be made under the limit, or that finds
# no room there for a frame, says so once in a "View error" box, which holds the keys back from the main window until
# it is closed: that box is an answer too.
view_box() {
  if [ "$(close_box "View error")" = 1 ]; then
    boxes=$(( boxes + 1 ))
    pass "under $cap MB the view said in a box that it cannot draw"
  fi
}
# An entry of the Edit menu: up from the first entry wraps to the end; each
# further argument is a group of keys sent once the submenu is open.
edit_menu() { # <keys>...
  view_box
  edit_menu_keys "$@"
}
# Sends the menu keys until <what> has come: the operation has started
# ("Applying" logged after <applied> such lines), or the parameters' dialog
# ("Event") is up. A view that finds no room for a frame (the menu over it
# asks for a frame) says so in its box once no menu is open; a box that is
# up before the keys are sent, or comes instead of a menu, is closed and
# counted, and the keys are sent again.
menu_until() { # <step> <what: started|asked> <applied> <keys>...
  local step="$1" what="$2" applied="$3" attempt
  shift 3
  for attempt in 1 2 3 4; do
    view_box
    [ "$(grep -c "Applying" "$log.stdout")" -gt "$applied" ] && return 0
    [ "$what" = asked ] && [ "$(windows_titled Event)" -gt 0 ] && return 0
    alive "$step"
    edit_menu "$@" || continue
    for _ in $(seq 1 80); do
      alive "$step"
      [ "$(grep -c "Applying" "$log.stdout")" -gt "$applied" ] && return 0
      [ "$what" = asked ] && [ "$(windows_titled Event)" -gt 0 ] && return 0
      [ "$(windows_titled "View error")" -gt 0 ] && break
      xdotool search --onlyvisible --name "^Image operation error\$" >/dev/null 2>&1 && return 0
      sleep 0.25
    done
  done
  fail "under $cap MB $step did not start after $attempt tries (menus open: $(menus_open)${menu_box:+, a box \"$menu_box\" up})"
}
operation() { # <step> <keys>...
  local step="$1" before applied
  shift
  before=$(grep -c "Image operation ended" "$log.stdout")
  applied=$(grep -c "Applying" "$log.stdout")
  menu_until "$step" started "$applied" "$@"
  operation_end "$step" "$before"
  pass "under $cap MB: $step ended ($said)"
}
# A neighbourhood filter: its parameters are asked first, and their
# defaults taken.
filter_operation() { # <step> <keys>...
  local step="$1" before applied dialog
  shift
  before=$(grep -c "Image operation ended" "$log.stdout")
  applied=$(grep -c "Applying" "$log.stdout")
  menu_until "$step" asked "$applied" "$@"
  dialog=$(xdotool search --onlyvisible --name "^Event\$" 2>/dev/null | head -1)
  [ -n "$dialog" ] || fail "under $cap MB $step did not ask its parameters"
  keys_to "$dialog" Return
  operation_end "$step" "$before"
  pass "under $cap MB: $step ended ($said)"
}

# The smallest limit the load accepts, to 8 MB: it refuses the stack just
# above the start's need, and takes it well above that.
lo=$(( need + 100 ))
hi=$(( need + 1000 ))
start_capped "$lo"
[ "$outcome" = refused ] || fail "under $lo MB the 200 MiB stack was not refused by the load: $outcome"
stop_program
start_capped "$hi"
[ "$outcome" = loaded ] || fail "under $hi MB the 200 MiB stack did not load: $outcome"
stop_program
while [ $(( hi - lo )) -gt 8 ]; do
  mid=$(( (lo + hi) / 2 ))
  start_capped "$mid"
  case "$outcome" in
    refused) lo=$mid ;;
    loaded) hi=$mid ;;
    *) fail "under $mid MB the stack neither loaded nor was refused: $outcome" ;;
  esac
  stop_program
done
edge=$hi
pass "the start needs $need MB; the load refuses the stack under $lo MB and takes it under $edge MB"

boxes=0
runs=0
for cap in "$edge" $(( edge + 20 )) $(( edge + 40 )) $(( edge + 60 )); do
  start_drawn "$cap"
  runs=$(( runs + 1 ))
  pass "under $cap MB the stack is loaded and drawn"

  operation "Edit > Invert Intensities" "Up Up Up Return"
  filter_operation "Edit > Filter > Median" "Up Up Up Up Up Up Right" "Down Down Return"

  # Window > Statistics: up from the first entry, the third from the end.
  opened=no
  for attempt in 1 2 3 4; do
    view_box
    alive "Window > Statistics"
    menu_keys alt+w "Up Up Up Return" && { opened=yes; break; }
  done
  [ "$opened" = yes ] ||
    fail "under $cap MB the Window menu did not open for Window > Statistics${menu_box:+ (a box \"$menu_box\" up)}"
  stats=""
  for _ in $(seq 1 240); do
    alive "Window > Statistics"
    stats=$(xdotool search --onlyvisible --name "^Intensity Statistics\$" 2>/dev/null | head -1)
    [ -n "$stats" ] && break
    [ "$(close_box "Statistics error")" = 1 ] && { boxes=$(( boxes + 1 )); break; }
    sleep 0.25
  done
  alive "Window > Statistics"
  if [ -n "$stats" ]; then
    pass "under $cap MB: Window > Statistics shows its window"
  else
    pass "under $cap MB: Window > Statistics said why in a box"
  fi

  operation "Edit > Flip > X Axis" "Up Up Up Up Up Right" "Return"
  # Still answering: the Window menu opens and closes.
  view_box
  menu_keys alt+w Escape || { view_box; menu_keys alt+w Escape; } ||
    fail "under $cap MB the Window menu does not open at the end${menu_box:+ (a box \"$menu_box\" up)}"
  until_state menus_closed
  [ "$(menus_open)" = 0 ] || fail "under $cap MB the Window menu does not close at the end"
  alive "the end"
  pass "under $cap MB gelk2 runs on after every step"
  stop_program
done

# A preset movie at the edge: Window > Movie Maker, Save with its defaults
# (60 frames turning about X, gelk0000.avi in the working folder, frames
# drawn off-screen). The sides it passes make their slice sets, as large as
# the stack; they are given back before the view draws at the start's side
# again, so the view finds their room: it draws, and neither its warning
# nor its box comes after the movie.
cd "$work" || fail "no working folder"
start_drawn $(( edge + 40 ))
opened=no
for attempt in 1 2 3 4; do
  alive "Window > Movie Maker"
  menu_keys alt+w "Down Down Down Down Down Return" && { opened=yes; break; }
done
[ "$opened" = yes ] || fail "under $cap MB the Window menu did not open for the Movie Maker${menu_box:+ (a box \"$menu_box\" up)}"
dialog=$(wait_for_window "Movie Maker") || fail "under $cap MB Window > Movie Maker shows no dialog"
stalls=$(grep -c "The view has no room to draw" "$log.stderr")
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool windowfocus --sync "$dialog" 2>/dev/null
# Save: the middle of the dialog's bottom row.
xdotool mousemove --sync $(( X + WIDTH / 2 )) $(( Y + HEIGHT - 48 )) click 1
movie_ended() {
  alive "the movie"
  grep -q "gave back" "$log.stdout" || [ "$(windows_titled "View error")" -gt 0 ]
}
until_state movie_ended || fail "under $cap MB the movie did not end within $e2e_guard s"
[ "$(windows_titled "View error")" = 0 ] ||
  fail "under $cap MB the movie ended with a \"View error\" box: $(grep "no room to draw" "$log.stderr" | tail -1)"
file_written gelk0000.avi || fail "under $cap MB the movie wrote no gelk0000.avi"
state=$(wait_view_half "left bright" covered) ||
  fail "under $cap MB the view shows $state after the movie instead of the stack at its start"
[ "$(grep -c "The view has no room to draw" "$log.stderr")" = "$stalls" ] ||
  fail "under $cap MB the view found no room after the movie: $(grep "no room to draw" "$log.stderr" | tail -1)"
[ "$(windows_titled "View error")" = 0 ] || fail "under $cap MB a \"View error\" box came after the movie"
alive "after the movie"
pass "under $cap MB a preset movie was saved and the view draws again at its start, with no box"
stop_program

# The edge is reached where an operation ran out of memory: said in the log,
# or refused by the operation (its reason is then in its box).
grep -q -e "Could not allocate memory" -e "Image operation ended: refused" "$work"/cap*.std* ||
  fail "no operation ran out of memory under any limit: the edge was not reached"
[ "$boxes" -gt 0 ] || fail "operations ran out of memory, but no box said so"
[ "$runs" -ge 2 ] || fail "only $runs of the limits ran the operations"
pass "$runs runs at the edge: $boxes boxes said why, no step ended the program"
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
