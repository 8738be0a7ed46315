#!/usr/bin/env bash
# Image operations on a 240 MiB stack while gelk2's address space is capped
# only 8 MB above what it takes (prlimit --as on the running program): five
# inversions and seven flips along X. Each ends and nothing crashes. A view
# that cannot start a thread to draw with says so once in a box and covers
# itself with the same sentence, so that no closed progress box or menu seems
# to stay on it; once the cap is lifted it draws the result by itself.
#   tests/e2e/stalledview_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool prlimit import convert

# 1024 x 1024 x 120 16-bit samples: low ramps, and a bright block in the
# upper left of every slice.
stack="$work/big8.tif"
/usr/bin/python3 - "$stack" <<'EOF' || fail "writing $stack"
import sys
import numpy as np
import tifffile
samples = np.empty((120, 1024, 1024), dtype=np.uint16)
y, x = np.mgrid[0:1024, 0:1024]
for z in range(120):
    samples[z] = (x * 7 + y * 3 + z * 11) % 4096
samples[:, 100:300, 100:300] += 20000
tifffile.imwrite(sys.argv[1], samples)
EOF

log="$work/gelk2"
"$gelk2" "$stack" >"$log.stdout" 2>"$log.stderr" &
pid=$!
wait_loaded "$log.stdout" 600 || fail "the stack did not load"
main=$(wait_for_window "Gelk") || fail "no main window"
sleep 2
pass "stack loaded"

# The view's upper half, grey: "left"/"right" and "bright"/"dark" for where
# the block stands out, or "covered" when it is evenly light (the sentence
# of a view that cannot draw, on the window's even grey).
view_state() {
  local shot="$work/shot.png" X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$main")"
  import -window root "$shot" 2>/dev/null || return 1
  convert "$shot" -crop "${WIDTH}x$(( HEIGHT / 2 ))+$X+$(( Y + 40 ))" -colorspace Gray -depth 8 \
    "$work/half.pgm" || return 1
  /usr/bin/python3 - "$work/half.pgm" <<'EOF'
import sys
import numpy as np
data = open(sys.argv[1], "rb").read()
head = data.split(maxsplit=4)
w, h = int(head[1]), int(head[2])
image = np.frombuffer(data[-w * h:], dtype=np.uint8).reshape(h, w).astype(float)
values, counts = np.unique(image, return_counts=True)
if counts.max() > 0.8 * image.size and values[counts.argmax()] > 200:
    print("covered")
    sys.exit(0)
profile = image.mean(axis=0)
middle = np.median(profile)
bright, dark = profile.max() - middle, middle - profile.min()
at = int(profile.argmax() if bright > dark else profile.argmin())
print(("left" if at < w / 2 else "right") + (" bright" if bright > dark else " dark"))
EOF
}

[ "$(view_state)" = "left bright" ] || fail "the loaded stack is not drawn with its block left bright"

size=$(awk '/^VmSize/ {print $2}' "/proc/$pid/status")
cap=$(( (size / 1024 + 8) * 1024 * 1024 ))
prlimit --pid "$pid" --as="$cap:unlimited" || fail "could not cap the address space of gelk2"
pass "address space capped at $(( cap / 1048576 )) MB ($(( size / 1024 )) MB taken)"

boxes=0
# Closes the view's box when it is up, counting it.
close_view_box() {
  local box
  box=$(xdotool search --onlyvisible --name "^View error\$" 2>/dev/null | head -1)
  [ -n "$box" ] || return 0
  boxes=$(( boxes + 1 ))
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key Return
  sleep 1
  xdotool search --onlyvisible --name "^View error\$" >/dev/null 2>&1 && fail "the view's box did not close"
}
uploads() { grep -c "Done encoding" "$log.stdout"; }
operation() { # <name> <keys after alt+e>...
  local name="$1" done keys
  shift
  close_view_box
  done=$(uploads)
  xdotool windowfocus --sync "$main" 2>/dev/null
  sleep 0.5
  xdotool key --window "$main" alt+e
  for keys in "$@"; do
    sleep 0.5
    # shellcheck disable=SC2086
    xdotool key $keys
  done
  for _ in $(seq 1 480); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "gelk2 ended during $name (status $?)"; }
    [ "$(uploads)" -gt "$done" ] && break
    sleep 0.25
  done
  [ "$(uploads)" -gt "$done" ] || fail "$name did not end within two minutes"
  sleep 2
  xdotool search --onlyvisible --name "^Image operation error\$" >/dev/null 2>&1 \
    && fail "$name: $(grep -m1 -A2 'Image operation error' "$log.stderr")"
  # The progress box (titled as the main window) has closed.
  [ "$(xdotool search --onlyvisible --name "^Gelk\$" 2>/dev/null | wc -l)" = 1 ] \
    || fail "$name ended, but its progress box is still up"
  pass "$name under the cap"
}
for n in 1 2 3 4 5; do
  operation "inversion $n" "Up Up Up Return"
done
for n in 1 2 3 4 5 6 7; do
  operation "flip along X $n" "Up Up Up Up Up Right" "Return"
done
sleep 2
close_view_box

stalled=$(grep -c "could not start a thread to draw with" "$log.stderr")
if [ "$stalled" -gt 0 ]; then
  [ "$boxes" = 1 ] || fail "the view could not draw $stalled times; its box came $boxes times, not once"
  pass "the view could not draw under the cap and said so once in a box"
  if [ "$(tail -n 1 <(grep -E "could not start a thread to draw|The view draws again" "$log.stderr"))" != \
       "Warning: The view draws again." ]; then
    state=$(view_state) || fail "could not grab the view"
    [ "$state" = "covered" ] || fail "the view cannot draw, yet it shows $state instead of saying so"
    pass "the view that cannot draw is covered by its sentence"
  fi
else
  [ "$boxes" = 0 ] || fail "a box said the view cannot draw, but the log has no such failure"
  pass "the view drew under the cap"
fi

prlimit --pid "$pid" --as=unlimited:unlimited || fail "could not lift the cap"
# No key, no click: the view draws again by itself.
state=""
for _ in $(seq 1 40); do
  state=$(view_state) || fail "could not grab the view"
  [ "$state" = "right dark" ] && break
  sleep 0.5
done
[ "$state" = "right dark" ] || fail "with the cap lifted the view shows $state, not the block right dark"
pass "with the cap lifted the view draws the inverted and flipped samples by itself"
stop_program
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
