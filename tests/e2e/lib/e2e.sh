# Helpers shared by the end-to-end scripts. A script sources this file with
# its own arguments, first thing after its header comment:
#   . "$(dirname "$0")/lib/e2e.sh" "$@"      (arguments: <build dir> [samples dir])
# It sets build, samples, gelk2 and work (a temporary folder, removed at the
# end after every started program is ended), gives the programs a settings
# folder of their own, and offers the checks and window helpers below.
set -uo pipefail
build="$(cd "${1:?usage: $0 <build dir> [samples dir]}" && pwd)"
samples="${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/../shared/samples}"
[ -d "$samples" ] && samples="$(cd "$samples" && pwd)" # scripts change folders
gelk2="$build/gelk2"
work="$(mktemp -d)"
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
e2e_title="$(basename "$0" _e2e.sh)"
e2e_started=$(date +%s)
pid=""   # the program under test, ended at exit
pids=()  # more programs, ended at exit
log=""   # when set, a failure shows the tail of $log.stdout and $log.stderr

e2e_cleanup() {
  local p
  for p in ${pid:-} "${pids[@]}"; do
    kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap e2e_cleanup EXIT

pass() { echo "ok: $*"; }
# Says what went wrong (and what the program wrote), then ends the script.
fail() {
  echo "FAIL: $*"
  local f
  if [ -n "$log" ]; then
    for f in "$log.stdout" "$log.stderr"; do
      [ -s "$f" ] || continue
      echo "--- tail of $(basename "$f")"
      tail -12 "$f"
    done
  fi
  echo "$e2e_title end-to-end: failed after $(( $(date +%s) - e2e_started )) s"
  exit 1
}
# Ends the script as passed without its checks (a missing sample or tool).
skip_script() { echo "skip: $*"; exit 0; }
need_tools() { # <tool...>
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || fail "$t is not installed (scripts/deps.sh)"
  done
}
# The first <count> processors this script may run on, as taskset lists
# them ("2,3"): a machine or container may leave processor 0 out.
first_processors() { # <count>
  /usr/bin/python3 -c 'import os, sys
print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:int(sys.argv[1])]))' "$1"
}

# Every wait of a script ends on the state it waits for. Its only limit is
# this guard against a hang, in seconds, far beyond what a loaded machine
# takes: a window, line or file that comes late is still waited for.
e2e_guard=180
# Runs the command (in this shell: it may set variables) every quarter
# second until it succeeds; returns 1 only when the guard has run out.
until_state() { # <command...>
  local end=$(( SECONDS + e2e_guard ))
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.25
  done
}

# Whether a visible window has the title $1 exactly; sets window to its id.
window_up() { # <title>
  window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
  [ -n "$window" ]
}
# Waits for a visible window whose title is exactly $1; prints its id.
wait_for_window() { # <title>
  local window=""
  until_state window_up "$1" && echo "$window"
}
# The number of visible windows whose title is exactly $1.
windows_titled() { # <title>
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l
}
# Whether <count> visible windows have the title $1.
windows_counted() { # <title> <count>
  [ "$(windows_titled "$1")" = "$2" ]
}
# For a retry only, never as a check: whether <count> visible windows have
# the title $1 within <seconds>; a caller that gets 1 does its action (a
# click or a key that may be lost) again, for as long as the guard.
windows_within() { # <title> <count> <seconds>
  local end=$(( SECONDS + $3 ))
  until windows_counted "$1" "$2"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.25
  done
}
# The number of tries of <seconds> each that last as long as the guard.
retries() { # <seconds>
  echo $(( (e2e_guard + $1 - 1) / $1 ))
}
# Waits until <count> visible windows have the title $1 (0: none is left).
wait_for_windows() { # <title> <count>
  until_state windows_counted "$1" "$2"
}
# Waits until the main window ("Gelk") is the only window of that title:
# the progress box, titled as the main window, has closed.
wait_progress_closed() {
  wait_for_windows "Gelk" 1
}
# Whether the program under test ($pid) has ended.
program_ended() {
  [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null
}
# Whether a line of the file holds the text, or the program has ended.
line_or_end() { # <file> <text>
  grep -qF -- "$2" "$1" 2>/dev/null || program_ended
}
# Waits until a line holding the text (fixed, not a pattern) is in the file;
# fails early when the program ($pid) has ended.
wait_for_line() { # <file> <text>
  until_state line_or_end "$1" "$2"
  grep -qF -- "$2" "$1" 2>/dev/null
}
# Whether the command printed the same thing as the time before (kept in
# settled_last), and that is not empty.
printed_twice() { # <command...>
  local now
  now=$("$@") || now=""
  [ -n "$now" ] && [ "$now" = "$settled_last" ] && return 0
  settled_last="$now"
  return 1
}
# Runs a command until it prints the same thing twice running (the window
# has stopped changing) and that is not empty; prints it.
wait_settled() { # <command...>
  local settled_last=""
  until_state printed_twice "$@"
  local status=$?
  echo "$settled_last"
  return $status
}
# Sends keys (or text) to a window after giving it the focus: Xvfb has no
# window manager that would.
keys_to() { # <window id> <keys...>
  local id="$1"; shift
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key --delay 80 "$@"
}
type_to() { # <window id> <text>
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool type --delay 40 "$2"
}
# Whether the file exists and is not empty.
file_written() { # <path>
  [ -s "$1" ]
}
# Waits until a file exists and is not empty, then a little for its end.
wait_for_file() { # <path>
  until_state file_written "$1" && sleep 0.5
}
# Waits until the program writing <stdout file> says its stack is loaded;
# fails early when the program ($pid) has ended.
wait_loaded() { # <stdout file>
  wait_for_line "$1" "Made it to stack Loaded!!!"
}
# Ends the program under test.
stop_program() {
  [ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  pid=""
}
# Counts the pixels of a grabbed screen's centre (where the view draws the
# stack) that are drawn (brighter than 8), grey, and not red (green or blue
# above 8): prints "drawn grey notred".
centre_counts() { # <screen shot>
  convert "$1" -crop 240x240+520+400 -depth 8 rgb:- | /usr/bin/python3 -c '
import sys
data = sys.stdin.buffer.read()
drawn = grey = notred = 0
for i in range(0, len(data), 3):
    r, g, b = data[i], data[i + 1], data[i + 2]
    if max(r, g, b) > 8:
        drawn += 1
        if abs(r - g) <= 2 and abs(g - b) <= 2:
            grey += 1
        if g > 8 or b > 8:
            notred += 1
print(drawn, grey, notred)'
}

# Writes a 1024 x 1024 16-bit stack of <slices> slices of low ramps; with
# "block" every slice also has a bright block in its upper left.
write_ramp_stack() { # <path> <slices> [block]
  /usr/bin/python3 - "$@" <<'PY' || fail "writing $1"
import sys
import numpy as np
import tifffile
slices = int(sys.argv[2])
samples = np.empty((slices, 1024, 1024), dtype=np.uint16)
y, x = np.mgrid[0:1024, 0:1024]
for z in range(slices):
    samples[z] = (x * 7 + y * 3 + z * 11) % 4096
if sys.argv[3:] == ["block"]:
    samples[:, 100:300, 100:300] += 20000
tifffile.imwrite(sys.argv[1], samples)
PY
}
# Starts gelk2 with a stack and waits until it has loaded it, its main
# window is up and the load's progress box has closed: sets pid, log
# ($work/gelk2) and main (the window's id).
start_with_stack() { # <stack>
  log="$work/gelk2"
  "$gelk2" "$1" >"$log.stdout" 2>"$log.stderr" &
  pid=$!
  wait_loaded "$log.stdout" || fail "the stack did not load"
  main=$(wait_for_window "Gelk") || fail "no main window"
  wait_progress_closed || fail "the load's progress box stays up"
  pass "stack loaded"
}
# The upper half of the main window's view, grey: "left"/"right" and
# "bright"/"dark" for where a block stands out from the rest of it. With
# "covered": "covered" when the half is evenly light instead (the sentence
# of a view that cannot draw, on the window's even grey).
view_half() { # [covered]
  local shot="$work/shot.png" X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$main")"
  import -window root "$shot" 2>/dev/null || return 1
  convert "$shot" -crop "${WIDTH}x$(( HEIGHT / 2 ))+$X+$(( Y + 40 ))" -colorspace Gray -depth 8 \
    "$work/half.pgm" || return 1
  /usr/bin/python3 - "$work/half.pgm" "${1:-}" <<'PY'
import sys
import numpy as np
data = open(sys.argv[1], "rb").read()
head = data.split(maxsplit=4)
w, h = int(head[1]), int(head[2])
image = np.frombuffer(data[-w * h:], dtype=np.uint8).reshape(h, w).astype(float)
if sys.argv[2] == "covered":
    values, counts = np.unique(image, return_counts=True)
    if counts.max() > 0.8 * image.size and values[counts.argmax()] > 200:
        print("covered")
        sys.exit(0)
profile = image.mean(axis=0)
middle = np.median(profile)
bright, dark = profile.max() - middle, middle - profile.min()
at = int(profile.argmax() if bright > dark else profile.argmin())
print(("left" if at < w / 2 else "right") + (" bright" if bright > dark else " dark"))
PY
}
# The titles of the visible windows of gelk2 ($pid), comma-separated: what
# else is up when the view does not show what a check waits for.
windows_up() {
  local id titles=""
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    titles="$titles${titles:+, }\"$(xdotool getwindowname "$id" 2>/dev/null)\""
  done
  echo "$titles"
}
# Waits until view_half (with its argument) says <state>; prints the last
# state seen. The view draws after the samples change, later on a loaded
# machine.
# Whether view_half (with its second argument) says <state>; sets
# half_seen to what it says.
view_half_is() { # <state> [covered]
  half_seen=$(view_half "${2:-}") || half_seen="not grabbed"
  [ "$half_seen" = "$1" ]
}
wait_view_half() { # <state> [covered]
  local half_seen=""
  until_state view_half_is "$1" "${2:-}"
  local status=$?
  echo "$half_seen"
  return $status
}
# Caps the address space of gelk2 ($pid) at what it takes now and <MB> more.
cap_address_space() { # <MB>
  local size cap
  size=$(awk '/^VmSize/ {print $2}' "/proc/$pid/status")
  cap=$(( (size / 1024 + $1) * 1024 * 1024 ))
  prlimit --pid "$pid" --as="$cap:unlimited" || fail "could not cap the address space of gelk2"
  pass "address space capped at $(( cap / 1048576 )) MB ($(( size / 1024 )) MB taken)"
}
# Each image operation re-uploads the stack; its end is the upload's line.
uploads() { grep -c "Done encoding" "$log.stdout"; }
# Runs an image operation from the Edit menu of the main window ($main):
# going up from the first entry wraps to the end, and each further argument
# is a group of keys, sent once the menu it is for is open. Waits until the
# operation's upload has ended; fails when gelk2 ends first.
edit_operation() { # <name> <keys after alt+e>...
  local name="$1" before
  shift
  before=$(uploads)
  edit_menu_keys "$@" || fail "$name: the Edit menu did not open${menu_box:+ (a box \"$menu_box\" is up)}"
  wait_upload "$name" "$before"
}
# Opens the Edit menu of the main window ($main) and sends each argument, a
# group of keys, once the menu it is for is open (see menu_keys).
edit_menu_keys() { # <keys after alt+e>...
  menu_keys alt+e "$@"
}
# The number of menus of gelk2 ($pid) open now: its mapped windows of the
# popup-menu type.
menus_open() {
  local id n=0
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q POPUP_MENU && n=$(( n + 1 ))
  done
  echo "$n"
}
# Waits until at least <count> menus are open; fails (returns 1) when they
# are not within the tries, when gelk2 has ended, or when a box has come up
# instead (its caption is left in menu_box).
# Whether <count> menus are open, or the program has ended, or a box is up
# instead (menu_box names it).
menus_or_else() { # <count>
  local title
  [ "$(menus_open)" -ge "$1" ] && return 0
  kill -0 "$pid" 2>/dev/null || return 0
  for title in "View error" "Image operation error" "Statistics error"; do
    [ "$(windows_titled "$title")" -gt 0 ] && { menu_box="$title"; return 0; }
  done
  return 1
}
wait_menus() { # <count>
  menu_box=""
  until_state menus_or_else "$1" && [ -z "$menu_box" ] && [ "$(menus_open)" -ge "$1" ]
}
# Whether no menu of gelk2 is open.
menus_closed() {
  [ "$(menus_open)" = 0 ]
}
# Closes the menus of gelk2 that are open (Escape, one at a time).
close_menus() {
  for _ in 1 2 3 4; do
    [ "$(menus_open)" = 0 ] && return 0
    xdotool key Escape
    sleep 0.25
  done
  [ "$(menus_open)" = 0 ]
}
# Opens a menu of the main window ($main) with <alt key> and sends each
# further argument, a group of keys, once the menu it is for is open: the
# first once the menu is, each next one once the submenu the group before
# opened (every group but the last ends in Right) is; keys sent before
# would go elsewhere. Returns 1, leaving no menu open, when a menu did not
# open (or a box came up instead: menu_box names it).
menu_keys() { # <alt key> <keys>...
  local keys open=1
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool key --window "$main" "$1"
  shift
  for keys in "$@"; do
    if ! wait_menus "$open"; then
      close_menus
      return 1
    fi
    # shellcheck disable=SC2086
    xdotool key $keys
    open=$(( open + 1 ))
  done
}
# Whether more than <before> uploads have ended; fails when gelk2 has ended.
uploaded() { # <name> <before>
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "gelk2 ended during $1 (status $?)"; }
  [ "$(uploads)" -gt "$2" ]
}
# Waits until more than <before> uploads have ended; fails when gelk2 ends
# first.
wait_upload() { # <name> <before>
  until_state uploaded "$1" "$2" || fail "$1 did not end within $e2e_guard s"
}
# Whether the operation's progress box has closed; fails when the
# operation's error box shows, with its reason from the log, or gelk2 ended.
operation_closed() { # <name>
  xdotool search --onlyvisible --name "^Image operation error\$" >/dev/null 2>&1 \
    && fail "$1: $(grep -m1 -A2 'Image operation error' "$log.stderr")"
  [ "$(windows_titled Gelk)" = 1 ] && return 0
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "gelk2 ended after $1 (status $?)"; }
  return 1
}
# After edit_operation: waits until the operation's progress box has closed
# (it closes after the upload, later on a loaded machine).
wait_operation_closed() { # <name>
  until_state operation_closed "$1" || fail "$1 ended, but its progress box is still up after $e2e_guard s"
}
# Closes the view's box ("View error") when it is up, counting it in boxes.
close_view_box() {
  local box
  box=$(xdotool search --onlyvisible --name "^View error\$" 2>/dev/null | head -1)
  [ -n "$box" ] || return 0
  boxes=$(( boxes + 1 ))
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key Return
  wait_for_windows "View error" 0 || fail "the view's box did not close"
}
# Asks the view of the main window ($main) for a frame with no key, which the
# view's box could take: the window a pixel taller and back. A view that
# cannot draw says so in its box now, which is closed (counted in boxes).
ask_frame() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool windowsize "$main" "$WIDTH" $(( HEIGHT + 1 ))
  xdotool windowsize "$main" "$WIDTH" "$HEIGHT"
  # Only a look, not a check: a box that comes later is closed by the
  # operation that follows (view_operation), and counted there.
  windows_within "View error" 1 10 && close_view_box
}
# Whether an operation has started since <started> "Applying" lines, or the
# view's box is up; fails when gelk2 has ended.
applied_or_box() { # <name> <started>
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "gelk2 ended during $1 (status $?)"; }
  [ "$(grep -c "Applying" "$log.stdout")" -gt "$2" ] || [ "$(windows_titled "View error")" -gt 0 ]
}
# Runs an image operation as edit_operation does, while the view may be
# unable to draw: its box comes once no menu is open (the menu over the view
# asks it for a frame), and a box up before the keys are sent, or instead of
# the menu, is closed and the keys are sent again, until the operation has
# started ("Applying" logged). Waits until its upload and its progress box
# have ended.
view_operation() { # <name> <keys after alt+e>...
  local name="$1" started before attempt
  started=$(grep -c "Applying" "$log.stdout")
  before=$(uploads)
  for attempt in 1 2 3 4; do
    close_view_box
    # Started as the box came up: the keys were taken.
    [ "$(grep -c "Applying" "$log.stdout")" -gt "$started" ] && break
    edit_menu_keys "${@:2}" || continue
    # Started, or the view's box took the keys: closed above, and sent again.
    until_state applied_or_box "$name" "$started"
    [ "$(grep -c "Applying" "$log.stdout")" -gt "$started" ] && break
  done
  [ "$(grep -c "Applying" "$log.stdout")" -gt "$started" ] || fail "$name did not start after $attempt tries"
  wait_upload "$name" "$before"
  # The progress box (titled as the main window) closes after the upload.
  wait_operation_closed "$name"
}
# Whether gelk2 ($pid), started under a limit, has loaded its stack, refused
# it in a box or ended; sets outcome to which.
limited_answered() {
  local status
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    pid=""
    outcome="ended $status"
  elif grep -q "Made it to stack Loaded!!!" "$log.stdout" 2>/dev/null; then
    outcome=loaded
  elif xdotool search --onlyvisible --name "^File load error\$" >/dev/null 2>&1; then
    outcome=refused
  else
    return 1
  fi
}
# Starts gelk2 in the background under an address-space limit of <MB> with
# the files that follow, writing to $log.stdout and $log.stderr (sets pid;
# `launch`, when set, is the command that runs it, e.g. taskset before it),
# and waits until it has loaded its stack ("loaded", its main window up),
# refused it in a load error box ("refused"), or ended ("ended <status>");
# sets outcome to which (not printed: pid must stay set in this shell).
start_under_limit() { # <MB> [files...]
  local mb="$1"
  shift
  # A log left by an earlier start under the same name would be read as this
  # start's until the new program's redirection empties it: a stack it
  # loaded would pass for one this start refused.
  rm -f "$log.stdout" "$log.stderr"
  prlimit --as=$(( mb << 20 )) "${launch[@]:-$gelk2}" "$@" >"$log.stdout" 2>"$log.stderr" &
  pid=$!
  outcome="no end"
  until_state limited_answered
  [ "$outcome" = loaded ] && { main=$(wait_for_window "Gelk") || outcome="no main window"; }
  return 0
}
