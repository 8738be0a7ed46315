#!/usr/bin/env bash
# The time-frame movie maker's batch mode from outside, under the X server of
# the caller (test.sh runs it under xvfb-run). Three stack files written by
# numpy stand for three time points. A session holds one stack whose three
# time points are those files and a script (two time frames of a second,
# each with a Timepoints action stepping every 5 frames, the second also
# turning a quarter about Y); its movie,
# saved from the dialog, is the reference. A second session holds the first
# file alone and the same script; there Batch mode takes the series from its
# first file and Save makes the batch movie. Both AVIs decoded by ffmpeg must
# hold the same frames in the same order, and the batch run reads each file
# once and leaves no progress box up. The batch run's session, saved from the
# File menu, holds the dialog's element, and a fresh gelk2 opening it makes a
# movie of the same frame count. Last, with the second file cut to half, and
# then a FIFO in its place, the batch movie leaves that stack's frames out:
# one box says so, naming the file and what the movie holds, and the movie's
# frames are the regular movie's frames of the other two stacks, none black.
#   tests/e2e/moviemaker2batch_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"

need_tools xdotool ffprobe ffmpeg import
/usr/bin/python3 -c 'import numpy, tifffile' 2>/dev/null || skip_script "numpy or tifffile is not installed"
frames=30 # two seconds of 15 frames

cd "$work" || fail "no working folder"
/usr/bin/python3 - <<'EOF' || fail "numpy could not write the stacks"
import numpy as np, tifffile
z, y, x = np.mgrid[0:8, 0:32, 0:32]
for t in range(3):
    tifffile.imwrite('cell_t%d.tif' % t, ((x * (t + 1) * 3 + y * 2 + z * 5 + 60 * t) % 256).astype(np.uint8))
EOF

script='<dialog name="moviemaker2form" show="1" x="20" y="40">
   <timeframe seconds="1"><action type="Timepoints" fptp="5" start="-1" end="-1"/></timeframe>
   <timeframe seconds="1"><action type="Timepoints" fptp="5" start="-1" end="-1"/><action type="Rotation" x="0" y="0.25" z="0"/></timeframe>
  </dialog>'
session() { # <file> <timepoint files...>
  local out="$1" t
  shift
  {
    echo '<!DOCTYPE GELK>'
    echo '<session>'
    echo " <section name=\"Gelk\">$script</section>"
    echo ' <section name="Stacks"><stack><slices first="0" last="7" step="1" subsample="1"/>'
    for t in "$@"; do echo "  <timepoint label=\"\"><file>$t</file></timepoint>"; done
    echo '  <channel palette="0" state="0"/></stack></section>'
    echo '</session>'
  } >"$out"
}
session regular.glk cell_t0.tif cell_t1.tif cell_t2.tif
session batch.glk cell_t0.tif

# Starts gelk2 on a session and waits for its stack and the movie dialog.
start() { # <session> <log name>
  log="$work/$2"
  "$gelk2" "$1" >"$log.stdout" 2>"$log.stderr" &
  pid=$!
  wait_loaded "$log.stdout" || fail "the stack of $1 did not load"
  dialog=$(wait_for_window "Zorar Ezidar") || fail "$1 does not show the movie dialog"
  sleep 1
}
# Clicks a button of the dialog's bottom row: 0 Batch mode, 1 Preview, 2 Save, 3 Cancel.
click_button() { # <index>
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove --sync $((X + WIDTH * (2 * $1 + 1) * 244 / 2000)) $((Y + HEIGHT - 24)) click 1
}
# Types a file name into the file dialog titled $1 and accepts it.
answer_file() { # <title> <path>
  local box
  box=$(wait_for_window "$1") || fail "no \"$1\" file dialog"
  sleep 0.5
  type_to "$box" "$2"
  keys_to "$box" Return
}
# Saves the movie as <name>.avi and waits until it is written.
save_movie() { # <name>
  click_button 2
  answer_file "Save As" "$work/$1"
  wait_for_line "$log.stdout" "writing index" || fail "the index of $1.avi was not written within $e2e_guard s"
  # The index closes the file, which then replaces its name whole.
  wait_for_file "$work/$1.avi" || fail "Save wrote no $1.avi"
}
count_frames() { # <avi>
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

# 1. The regular movie over the stack of three time points.
start regular.glk regular
save_movie regular
n=$(count_frames regular.avi)
[ "$n" = "$frames" ] || fail "regular.avi has $n frames, not $frames"
pass "the regular movie over three time points has $n frames"
stop_program

# 2. The batch movie over the three files, each read once.
start batch.glk batch
reads_before=$(grep -c "enter ImageFile::read" "$log.stdout")
click_button 0
answer_file "Select first stack" "$work/cell_t0.tif"
box=$(wait_for_window "Matches") || fail "no \"Matches\" summary"
keys_to "$box" Return
save_movie batch
reads=$(( $(grep -c "enter ImageFile::read" "$log.stdout") - reads_before ))
[ "$reads" = 3 ] || fail "the batch run read $reads stacks, not 3"
pass "the batch run read each of the 3 files once"
# The stacks loaded and uploaded on the way leave no progress box ("Gelk",
# like the main window) behind; the last one closes after the movie's end,
# later on a loaded machine.
wait_progress_closed ||
  fail "after the batch movie $(windows_titled Gelk) windows named Gelk are up: a progress box stayed"
pass "the batch movie ends with no progress box up"
n=$(count_frames batch.avi)
[ "$n" = "$frames" ] || fail "batch.avi has $n frames, not $frames"
for movie in regular batch; do
  errors=$(ffmpeg -v error -i "$movie.avi" -f rawvideo -pix_fmt rgb24 "$movie.rgb" 2>&1)
  [ -z "$errors" ] || fail "ffmpeg on $movie.avi: $errors"
done
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x regular.avi)
same=$(/usr/bin/python3 - "$size" <<'EOF'
import sys, numpy as np
w, h = map(int, sys.argv[1].split('x'))
a = np.fromfile('regular.rgb', np.uint8).reshape(-1, h, w, 3).astype(int)
b = np.fromfile('batch.rgb', np.uint8).reshape(-1, h, w, 3).astype(int)
if a.shape != b.shape:
    print('shapes %s and %s' % (a.shape, b.shape)); sys.exit()
# The first second changes only with the time point: twice (frames 5 and 10).
changes = [i for i in range(1, 15) if np.abs(a[i] - a[i - 1]).max() > 2]
worst = max(int(np.abs(a[i] - b[i]).max()) for i in range(len(a)))
print('same' if worst <= 2 and changes == [5, 10] else
      'frames differ by up to %d; the regular movie changes at %s' % (worst, changes))
EOF
)
[ "$same" = same ] || fail "batch and regular movies: $same"
pass "the batch movie's $n decoded frames equal the regular movie's, in order"

# 3. The batch run's session, saved from the File menu, then opened afresh.
main=$(wait_for_window "Gelk") || fail "no main window"
keys_to "$main" alt+f
sleep 0.8
xdotool key --delay 150 Down Right Down Return # File > Save > Save Session...
answer_file "Save Session" "$work/saved.glk"
wait_for_file "$work/saved.glk" || fail "no session file written"
grep -q '<dialog[^>]*name="moviemaker2form"' saved.glk && grep -q "<timeframe" saved.glk \
  && grep -q 'type="Timepoints"' saved.glk || fail "the saved session lacks the movie dialog's element"
pass "the saved session holds the moviemaker2form element with its script"
stop_program
start saved.glk saved
save_movie fresh
n=$(count_frames fresh.avi)
[ "$n" = "$frames" ] || fail "the movie of the reopened session has $n frames, not $frames"
pass "a fresh gelk2 opening the session makes a movie of $n frames"
stop_program

# A batch movie whose second stack cannot be taken: its frames are left out,
# the others drawn. One box says so, naming cell_t1.tif and what the movie
# holds, and the movie's frames are the regular movie's frames of the other
# two stacks, none black.
left_out_movie() { # <movie name> <log name> <what cell_t1.tif is>
  start batch.glk "$2"
  click_button 0
  answer_file "Select first stack" "$work/cell_t0.tif"
  box=$(wait_for_window "Matches") || fail "no \"Matches\" summary"
  keys_to "$box" Return
  click_button 2
  answer_file "Save As" "$work/$1"
  box=$(wait_for_window "Movie Error") || fail "no \"Movie Error\" box after the movie with $3"
  said=$(sed -n '/Movie Error: /,/holds/p' "$log.stderr")
  echo "$said" | grep -q "cell_t1.tif" && echo "$said" | grep -qF "The movie $work/$1.avi holds 20 of its 30 frames." ||
    fail "the box does not name $3 and what the movie holds: $said"
  keys_to "$box" Return
  wait_for_windows "Movie Error" 0 || fail "the \"Movie Error\" box did not close"
  sleep 1
  [ "$(windows_titled "Movie Error")" = 0 ] && [ "$(windows_titled "File load error")" = 0 ] ||
    fail "a second box came after the movie's"
  pass "one box names $3 and says the movie holds 20 of its 30 frames"
  n=$(count_frames "$1.avi")
  [ "$n" = 20 ] || fail "$1.avi has $n frames, not 20"
  errors=$(ffmpeg -v error -i "$1.avi" -f rawvideo -pix_fmt rgb24 "$1.rgb" 2>&1)
  [ -z "$errors" ] || fail "ffmpeg on $1.avi: $errors"
  same=$(/usr/bin/python3 - "$size" "$1.rgb" <<'EOF2'
import sys, numpy as np
w, h = map(int, sys.argv[1].split('x'))
a = np.fromfile('regular.rgb', np.uint8).reshape(-1, h, w, 3).astype(int)
c = np.fromfile(sys.argv[2], np.uint8).reshape(-1, h, w, 3).astype(int)
# Frames 5-9 and 20-24 showed the second stack; the others keep their order.
kept = [f for f in range(len(a)) if not (5 <= f < 10 or 20 <= f < 25)]
black = [i for i in range(len(c)) if c[i].max() == 0]
if black:
    print('black frames %s' % black); sys.exit()
if len(c) != len(kept):
    print('%d frames, not %d' % (len(c), len(kept))); sys.exit()
worst = max(int(np.abs(a[f] - c[i]).max()) for i, f in enumerate(kept))
print('same' if worst <= 2 else 'frames differ from the regular movie by up to %d' % worst)
EOF2
)
  [ "$same" = same ] || fail "$1 movie: $same"
  pass "the $1 movie's 20 frames are the regular movie's frames of the other stacks, none black"
  stop_program
}

# 4. The second file cut to half.
/usr/bin/python3 -c 'import os; n = os.path.getsize("cell_t1.tif"); os.truncate("cell_t1.tif", n // 2)' ||
  fail "could not cut cell_t1.tif"
left_out_movie cut cut "the cut file"

# 5. A gap in the series: the second file a FIFO, which is never opened
# (the movie would wait for a writer) and whose place the third file does
# not take.
rm -f cell_t1.tif && mkfifo cell_t1.tif || fail "could not make cell_t1.tif a FIFO"
left_out_movie gap gap "the FIFO"

echo "moviemaker2batch end-to-end: all passed"
exit 0
