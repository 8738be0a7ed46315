#!/usr/bin/env bash
# Sessions opened by the gelk2 program from outside, under the X server of
# the caller (test.sh runs it under xvfb-run): a session naming its stack and
# palette relative to its own folder, opened from another working folder,
# draws the stack in the session's palette and shows the session's dialog;
# a damaged or deeply nested session, or one naming a file longer than any
# path, gives its warning and the program keeps running; a missing session
# is named.
#   tests/e2e/session_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"

stack="$samples/tiff/mri-stack_ij_8bit.tif"
if [ ! -f "$stack" ]; then
  echo "skip: $stack is not there"
  exit 0
fi
mkdir -p "$work/data" "$work/sessions" "$work/elsewhere"
ln -s "$stack" "$work/data/cells.tif"

# A red ramp as the session's own palette, and the stack manager shown.
ramp=$(/usr/bin/python3 -c 'print("".join("%d 0 0 255\n" % i for i in range(256)), end="")')
cat >"$work/sessions/scene.glk" <<XML
<!DOCTYPE GELK>
<session>
 <section name="Gelk">
  <dialog name="managerform" show="1" x="20" y="700"/>
 </section>
 <section name="Palettes">
  <palette depth="8" saved="0">$ramp</palette>
 </section>
 <section name="Stacks">
  <stack>
   <slices first="0" last="26" step="1" subsample="1"/>
   <timepoint label=""><file>../data/cells.tif</file></timepoint>
   <channel palette="0" state="0"/>
  </stack>
 </section>
</session>
XML


# 1. Opened from another working folder: the stack loads from the session's folder.
(cd "$work/elsewhere" && exec "$gelk2" ../sessions/scene.glk >"$work/scene.stdout" 2>"$work/scene.stderr") &
pid=$!
wait_loaded "$work/scene.stdout" || { kill "$pid"; fail "the session's stack did not load"; }
pass "the session's stack loaded from another working folder"
# The first frames come later on a loaded machine.
drawn_red() {
  import -window root "$work/scene.png" 2>/dev/null
  read -r drawn _ notred < <(centre_counts "$work/scene.png")
  [ "$drawn" -gt 2000 ] && [ "$notred" -eq 0 ]
}
until_state drawn_red
[ "$drawn" -gt 2000 ] && [ "$notred" -eq 0 ] || { kill "$pid"; fail "session palette: $drawn drawn, $notred not red"; }
pass "drawn in the session's red palette ($drawn pixels)"
manager=$(wait_for_window "Stack Manager") || { kill "$pid"; fail "the stack manager is not shown"; }
geometry=$(xdotool getwindowgeometry "$manager" | grep Position)
kill "$pid"; wait "$pid" 2>/dev/null
echo "$geometry" | grep -q "Position: 20,700 " || fail "stack manager at $geometry"
pass "the stack manager shown at the session's place"

# A session the program refuses: the warning, and the program keeps running.
refused() { # <name> <what it is>
  "$gelk2" "$work/sessions/$1.glk" >"$work/$1.stdout" 2>"$work/$1.stderr" &
  pid=$!
  wait_for_window "Session Load Error" >/dev/null || { kill "$pid"; fail "no warning for the $2 session"; }
  kill -0 "$pid" 2>/dev/null || fail "the program ended on a $2 session"
  kill "$pid"; wait "$pid" 2>/dev/null
  pass "a $2 session is reported and the program keeps running"
}

# 2. A damaged session.
printf '<!DOCTYPE GELK>\n<session><section name="Stacks"><stack>' >"$work/sessions/broken.glk"
refused broken damaged

# 3. A session nested far deeper than any the program writes: refused
#    before it is parsed.
/usr/bin/python3 -c 'import sys; sys.stdout.write("<!DOCTYPE GELK>\n<session>" + "<a>" * 25000 + "</a>" * 25000 + "</session>")' \
  >"$work/sessions/deep.glk"
refused deep "deeply nested"

# 4. A session whose stack names a file longer than any path (sixteen
#    million characters, within the bounds of a session file): refused where
#    it is read, where its question about the missing file, titled with the
#    whole name, broke the program's connection to the display.
/usr/bin/python3 -c 'import sys; sys.stdout.write("<!DOCTYPE GELK>\n<session><section name=\"Stacks\"><stack><timepoint><file>" + "a" * 16777190 + "</file></timepoint><channel/></stack></section></session>")' \
  >"$work/sessions/longname.glk"
refused longname "long file name"
! grep -q "Maximum allowed requested length" "$work/longname.stderr" || fail "the display connection broke"

# 5. A session that is not there is named, as a missing stack is.
"$gelk2" "$work/sessions/nonexistent.glk" >"$work/gone.stdout" 2>"$work/gone.stderr" &
pid=$!
wait_for_window "File load error" >/dev/null || { kill "$pid"; fail "nothing said about the missing session"; }
kill "$pid"; wait "$pid" 2>/dev/null
pass "a missing session is named"
