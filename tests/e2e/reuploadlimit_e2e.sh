#!/usr/bin/env bash
# Image operations on a large stack while gelk2's address space is capped a
# little above what it already takes (prlimit --as on the running program):
# Edit > Invert Intensities five times and Edit > Flip > X Axis three times.
# Each one ends, nothing crashes, and the view draws what the samples now
# are: the bright block of the stack, at the left when loaded, is dark and at
# the right afterwards.
#   tests/e2e/reuploadlimit_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool prlimit import convert

# 1024 x 1024 x 60 16-bit samples (120 MiB): low ramps, and a bright block
# in the upper left of every slice.
stack="$work/block.tif"
/usr/bin/python3 - "$stack" <<'EOF' || fail "writing $stack"
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:60, 0:1024, 0:1024]
samples = ((x * 7 + y * 3 + z * 11) % 4096).astype(np.uint16)
samples[:, 100:300, 100:300] += 20000
tifffile.imwrite(sys.argv[1], samples)
EOF

log="$work/gelk2"
"$gelk2" "$stack" >"$log.stdout" 2>"$log.stderr" &
pid=$!
wait_loaded "$log.stdout" 400 || fail "the stack did not load"
main=$(wait_for_window "Gelk") || fail "no main window"
sleep 2
pass "stack loaded"

# Where the block is: "left" or "right" of the view's upper half, and
# whether it is brighter or darker than the rest of that half.
block_side() {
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
profile = image.mean(axis=0)
middle = np.median(profile)
bright, dark = profile.max() - middle, middle - profile.min()
at = int(profile.argmax() if bright > dark else profile.argmin())
print(("left" if at < w / 2 else "right") + (" bright" if bright > dark else " dark"))
EOF
}

before=$(block_side) || fail "could not grab the view"
[ "$before" = "left bright" ] || fail "the loaded stack is drawn with its block $before, not left bright"

# The cap: what the program takes now and 30 MB more (raised again later).
size=$(awk '/^VmSize/ {print $2}' "/proc/$pid/status")
cap=$(( (size / 1024 + 30) * 1024 * 1024 ))
prlimit --pid "$pid" --as="$cap:unlimited" || fail "could not cap the address space of gelk2"
pass "address space capped at $(( cap / 1048576 )) MB ($(( size / 1024 )) MB taken)"

# Each operation re-uploads the stack; its end is the upload's line.
uploads() { grep -c "Done encoding" "$log.stdout"; }
# Edit menu: going up from the first entry wraps to the end. Each further
# argument is a group of keys, sent after a pause (a submenu opens).
operation() { # <name> <keys after alt+e>...
  local name="$1" done keys
  shift
  done=$(uploads)
  xdotool windowfocus --sync "$main" 2>/dev/null
  sleep 0.5
  xdotool key --window "$main" alt+e
  for keys in "$@"; do
    sleep 0.5
    # shellcheck disable=SC2086
    xdotool key $keys
  done
  for _ in $(seq 1 240); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "gelk2 ended during $name (status $?)"; }
    [ "$(uploads)" -gt "$done" ] && break
    sleep 0.25
  done
  [ "$(uploads)" -gt "$done" ] || fail "$name did not end within a minute"
  sleep 1
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "gelk2 ended after $name (status $?)"; }
  xdotool search --onlyvisible --name "^Image operation error\$" >/dev/null 2>&1 \
    && fail "$name: $(grep -m1 -A2 'Image operation error' "$log.stderr")"
  pass "$name under the cap"
}
for n in 1 2 3 4 5; do
  operation "inversion $n" "Up Up Up Return"
done
for n in 1 2 3; do
  operation "flip along X $n" "Up Up Up Up Up Right" "Return"
done

after=$(block_side) || fail "could not grab the view"
[ "$after" = "right dark" ] || fail "after five inversions and three flips the block is drawn $after, not right dark"
pass "the view draws the inverted and flipped samples"

prlimit --pid "$pid" --as=unlimited:unlimited || fail "could not lift the cap"
stop_program
log=""
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
