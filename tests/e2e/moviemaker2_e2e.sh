#!/usr/bin/env bash
# The time-frame movie maker driven from outside, under the X server of the
# caller (test.sh runs it under xvfb-run): opened from the Window menu,
# Rotation then Scale added to the first time frame (rows 1 and 2 of its
# column fill), a second Rotation refused with "Add Action Error", then the
# three time frames of a second saved through the movie file dialog as
# numbered PNG frames that identify reads and as an AVI at 10 frames per
# second that ffprobe reads and ffmpeg decodes.
#   tests/e2e/moviemaker2_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"

stack="$samples/tiff/mri-stack_ij_8bit.tif"
[ -f "$stack" ] || skip_script "$stack is not there"
need_tools xdotool import convert identify ffprobe ffmpeg

frames=45 # three time frames of a second, 15 frames each
mkdir -p "$work/run"
cd "$work/run" || fail "no working folder"
log="$work/gelk2"
"$gelk2" "$stack" >"$log.stdout" 2>"$log.stderr" &
pid=$!
wait_loaded "$log.stdout" || fail "the stack did not load"
main=$(wait_for_window "Gelk") || fail "no main window"

# Window > Advanced Movie Maker, the menu's first item.
keys_to "$main" alt+w
sleep 0.8
xdotool key Return
dialog=$(wait_for_window "Zorar Ezidar") || fail "the time-frame movie maker did not open from the Window menu"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$dialog")"
dx=$X dy=$Y dh=$HEIGHT
pass "Window > Advanced Movie Maker shows the dialog"

click_at() { # <x> <y> in the dialog
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool mousemove --sync $((dx + $1)) $((dy + $2)) click 1
  sleep 0.4
}
# Chooses the action type `steps` items down (negative: up) in the type list.
choose_type() { # <steps>
  click_at 360 23
  local k=Down n=$1
  [ "$n" -lt 0 ] && { k=Up; n=$((-n)); }
  for _ in $(seq 1 "$n"); do xdotool key $k; sleep 0.1; done
  xdotool key Return
  sleep 0.4
}
add_action() { click_at 315 276; }
# Dark (text) pixels in the table cell of a row and column (both from 1).
cell_ink() { # <row> <column>
  import -window root "$work/screen.png"
  local x=$((dx + 78 + ($2 - 1) * 104 + 6)) y=$((dy + 363 + ($1 - 1) * 30 + 4))
  convert "$work/screen.png" -crop "92x22+$x+$y" -colorspace gray -threshold 50% -format "%[fx:int(w*h*(1-mean))]" info:
}

# Editing: Rotation, then Scale, into the first time frame.
add_action
choose_type 1
add_action
wait_for_line "$log.stdout" "adding rotation" && wait_for_line "$log.stdout" "adding scale" \
  || fail "the actions were not added"
# The table shows them once it has drawn again.
rows_shown() {
  r1=$(cell_ink 1 1) r2=$(cell_ink 2 1) other=$(cell_ink 1 2)
  [ "$r1" -gt 10 ] && [ "$r2" -gt 10 ] && [ "$other" -eq 0 ]
}
until_state rows_shown
[ "$r1" -gt 10 ] && [ "$r2" -gt 10 ] && [ "$other" -eq 0 ] \
  || fail "rows 1 and 2 of the first column hold $r1 and $r2 text pixels, the second column $other"
pass "Rotation then Scale fill rows 1 and 2 of the first time frame"

choose_type -1
add_action
box=$(wait_for_window "Add Action Error") || fail "a second Rotation was not refused"
keys_to "$box" Return
sleep 0.4
[ "$(grep -c "adding rotation" "$log.stdout")" -eq 1 ] || fail "the second Rotation was added"
pass "a second Rotation shows \"Add Action Error\""

# Save through the movie file dialog: name, type (steps down from Avi) and rate (steps up from 15).
save_as() { # <name> <type steps> <rate steps>
  local fd=""
  # Save is greyed out until the last movie has ended, and a click on it
  # then is lost: clicked again while no file dialog comes.
  for _ in $(seq 1 "$(retries 10)"); do
    click_at 302 $((dh - 24))
    windows_within "Save As" 1 10 && break
  done
  fd=$(wait_for_window "Save As")
  [ -n "$fd" ] || fail "Save shows no movie file dialog"
  eval "$(xdotool getwindowgeometry --shell "$fd")"
  xdotool windowfocus --sync "$fd" 2>/dev/null
  xdotool mousemove --sync $((X + 310)) $((Y + 337)) click 1
  sleep 0.4
  for _ in $(seq 1 "$2"); do xdotool key Down; sleep 0.1; done
  xdotool key Return
  sleep 0.3
  xdotool mousemove --sync $((X + 130)) $((Y + 380)) click 1
  sleep 0.4
  for _ in $(seq 1 "$3"); do xdotool key Up; sleep 0.1; done
  xdotool key Return
  sleep 0.3
  xdotool mousemove --sync $((X + 315)) $((Y + 306)) click 1
  type_to "$fd" "$1"
  keys_to "$fd" Return
}
# Waits until the run's last frame line is written.
wait_movie() { # <movies made before>
  for _ in $(seq 1 480); do
    [ "$(grep -ac "Frame $frames timepoint" "$log.stdout")" -gt "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "gelk2 ended while making the movie"
    sleep 0.25
  done
  fail "the movie did not reach its frame $frames within 120 s"
}
png_count() { ls run[0-9][0-9][0-9][0-9].png 2>/dev/null | wc -l; }

runs=0
save_as "$work/run/run" 1 0
wait_movie $runs; runs=$((runs + 1))
# The last frame's file is written after its line.
all_frames() { [ "$(png_count)" -ge "$frames" ]; }
until_state all_frames
count=$(png_count)
[ "$count" -eq "$frames" ] || fail "the PNG run holds $count frames, not $frames"
[ -f run0000.png ] && [ -f run0044.png ] || fail "the frames are not named run0000.png ... run0044.png"
sizes=$(identify -format "%m %wx%h\n" run[0-9][0-9][0-9][0-9].png 2>&1 | sort | uniq -c)
[ "$(echo "$sizes" | wc -l)" -eq 1 ] && echo "$sizes" | grep -q " $frames PNG " \
  || fail "identify reads: $sizes"
pass "PNG run: run0000.png ... run0044.png, $frames frames that identify reads ($(echo "$sizes" | awk '{ print $3 }'))"

save_as "$work/run/movie" 0 1
wait_movie $runs
# The index closes the file, which then replaces its name whole.
wait_for_line "$log.stdout" "writing index" || fail "the movie's index was not written"
wait_for_file movie.avi || fail "Save wrote no movie.avi"
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,r_frame_rate,nb_read_frames,width,height -of default=nw=1 movie.avi)
rate=$(echo "$probe" | sed -n 's/^r_frame_rate=//p' | awk -F/ '{ printf "%.2f", $1 / $2 }')
size=$(echo "$sizes" | awk '{ print $3 }')
w=$(echo "$probe" | sed -n 's/^width=//p') h=$(echo "$probe" | sed -n 's/^height=//p')
echo "$probe" | grep -qx "codec_name=rawvideo" && echo "$probe" | grep -qx "nb_read_frames=$frames" \
  && [ "$rate" = "10.00" ] && [ "${w}x${h}" = "$size" ] || fail "ffprobe reads: $probe"
pass "AVI: rawvideo, $frames frames of ${w}x${h} at $rate per second"
errors=$(ffmpeg -v error -i movie.avi -f null - 2>&1)
[ -z "$errors" ] || fail "ffmpeg: $errors"
pass "ffmpeg decodes every frame"
echo "moviemaker2 end-to-end: passed"
