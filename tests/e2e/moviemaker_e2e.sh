#!/usr/bin/env bash
# The movie maker driven from outside, under the X server of the caller
# (test.sh runs it under xvfb-run): opened from the Window menu, a Save with
# the dialog's defaults (60 frames turning about X, AVI at 15 frames per
# second, the default name in the working folder), the file read by ffprobe
# and decoded by ffmpeg, and a second Save answered with Escape at
# "File Exists", which keeps the movie.
#   tests/e2e/moviemaker_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"

stack="$samples/tiff/mri-stack_ij_8bit.tif"
if [ ! -f "$stack" ]; then
  echo "skip: $stack is not there"; exit 0
fi
for tool in xdotool ffprobe ffmpeg; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done


mkdir -p "$work/config" "$work/run"
cd "$work/run" || fail "no working folder"
XDG_CONFIG_HOME="$work/config" "$gelk2" "$stack" >"$work/out" 2>"$work/err" &
pid=$!
wait_loaded "$work/out" || fail "the stack did not load"
main=$(wait_for_window "Gelk") || fail "no main window"

# 1. Window > Movie Maker (the item after five steps down; Mask of Zero is off).
xdotool windowfocus --sync "$main" 2>/dev/null
xdotool key --window "$main" alt+w
sleep 0.8
xdotool key Down Down Down Down Down Return
dialog=$(wait_for_window "Movie Maker") || fail "the Movie Maker did not open from the Window menu"
pass "Window > Movie Maker shows the dialog"

# Clicks the dialog's Save button (bottom row, middle).
click_save() {
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 48)) click 1
}

# 2. Save with the defaults: gelk0000.avi, 60 rawvideo frames at 15/1.
click_save
wait_for_line "$work/out" "writing index" || fail "the movie's index was not written within $e2e_guard s"
# The index closes the file, which then replaces its name whole.
wait_for_file gelk0000.avi || fail "Save wrote no gelk0000.avi"
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,r_frame_rate,nb_read_frames,width,height -of default=nw=1 gelk0000.avi)
# The header gives the frame time in whole microseconds: 15 per second is 66667 us.
rate=$(echo "$probe" | sed -n 's/^r_frame_rate=//p' | awk -F/ '{ printf "%.2f", $1 / $2 }')
echo "$probe" | grep -qx "codec_name=rawvideo" && echo "$probe" | grep -qx "nb_read_frames=60" \
  && [ "$rate" = "15.00" ] || fail "ffprobe reads: $probe"
pass "Save wrote gelk0000.avi: rawvideo, 60 frames at $rate per second ($(echo "$probe" | grep -E 'width|height' | tr '\n' ' '))"
errors=$(ffmpeg -v error -i gelk0000.avi -f null - 2>&1)
[ -z "$errors" ] || fail "ffmpeg: $errors"
pass "ffmpeg decodes every frame"
# The fourth byte of a pixel is unused: players that read it as alpha must
# see every pixel opaque.
alphas=$(ffmpeg -v error -i gelk0000.avi -frames:v 1 -f rawvideo -pix_fmt bgra - \
  | od -An -v -tu1 -w4 | awk '{ print $4 }' | sort -un | tr '\n' ' ')
[ "$alphas" = "255 " ] || fail "the first frame decodes with alpha values: $alphas"
pass "the first frame decodes opaque"

# 3. Save again: "File Exists"; Escape keeps the movie as it is.
before=$(md5sum < gelk0000.avi)
# Save is greyed out until the first movie has ended, and a click on it
# then is lost: clicked again while no question comes.
box=""
for _ in $(seq 1 "$(retries 10)"); do
  click_save
  windows_within "File Exists" 1 10 && break
done
box=$(wait_for_window "File Exists") || fail "no \"File Exists\" question"
for _ in $(seq 1 "$(retries 5)"); do
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key Escape
  windows_within "File Exists" 0 5 && break
done
[ "$(windows_titled "File Exists")" = 0 ] || fail "Escape did not close \"File Exists\""
sleep 1
[ "$(md5sum < gelk0000.avi)" = "$before" ] || fail "Escape at \"File Exists\" changed the movie"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
pass "Escape at \"File Exists\" keeps gelk0000.avi"

echo "movie maker end-to-end: all passed"
exit 0
