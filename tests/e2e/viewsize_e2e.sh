#!/usr/bin/env bash
# The size of the view window asked for from outside the program: a session
# whose view element says 512 x 512, then 400 typed into the View dialog's
# Width box and Enter. The main window ends exactly that much wider and
# taller than what it holds around the view, whatever its size hint says.
#   tests/e2e/viewsize_e2e.sh <build dir> [samples dir]
. "$(dirname "$0")/lib/e2e.sh" "$@"
need_tools xdotool xwininfo

# Width and height of a window, as "W H".
size_of() { # <window id>
  xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'
}
# The size of the GL view inside the main window: the child window that is
# not the menu or status bar, found as the largest child.
view_size() { # <main window id>
  xwininfo -children -id "$1" >/dev/null 2>&1
  xwininfo -tree -id "$1" | awk '/^ +0x[0-9a-f]+ / {
      split($0, a, ") +"); split(a[2], g, "[x+]");
      if (g[1] * g[2] > best) { best = g[1] * g[2]; size = g[1] " " g[2] } }
      END { print size }'
}
# Waits until the main window has the size "W H"; prints the last size seen.
sized() { # <window id> <"W H">
  seen=$(size_of "$1")
  [ "$seen" = "$2" ]
}
wait_for_size() { # <window id> <"W H">
  local seen=""
  until_state sized "$1" "$2"
  local status=$?
  echo "$seen"
  return $status
}

mkdir -p "$work/sessions"
cat >"$work/sessions/window.glk" <<XML
<!DOCTYPE GELK>
<session>
 <section name="Gelk">
  <dialog name="viewform" show="1" x="20" y="20"><window width="512" height="512" preserve="0"/></dialog>
 </section>
 <section name="Palettes"/>
 <section name="Stacks"/>
</session>
XML

log="$work/window"
"$gelk2" "$work/sessions/window.glk" >"$log.stdout" 2>"$log.stderr" &
pid=$!
main=$(wait_for_window "Gelk") || fail "the main window did not open"
dialog=$(wait_for_window "View") || fail "the session did not show the View dialog"

# 1. The session's 512 x 512: the view has it and the window holds it.
session_size() {
  read -r vw vh < <(view_size "$main")
  read -r mw mh < <(size_of "$main")
  [ "$vw $vh" = "512 512" ] && [ "$mw" -eq 512 ]
}
until_state session_size
[ "$vw $vh" = "512 512" ] || fail "after the session the view is $vw x $vh, not 512 x 512"
read -r mw mh < <(size_of "$main")
[ "$mw" -eq 512 ] && [ "$mh" -gt 512 ] || fail "after the session the main window is $mw x $mh"
pass "the session's window element gives a 512 x 512 view in a $mw x $mh window"
around=$((mh - 512))

# 2. 400 typed into Width and Enter.
keys_to "$dialog" ctrl+a
type_to "$dialog" 400
keys_to "$dialog" Return
seen=$(wait_for_size "$main" "400 $((512 + around))") || fail "typed 400: the main window is $seen"
read -r vw vh < <(view_size "$main")
[ "$vw $vh" = "400 512" ] || fail "typed 400: the view is $vw x $vh"
pass "400 typed into Width gives a 400 x 512 view"

# 3. And back to 512.
keys_to "$dialog" ctrl+a
type_to "$dialog" 512
keys_to "$dialog" Return
seen=$(wait_for_size "$main" "512 $((512 + around))") || fail "typed 512: the main window is $seen"
pass "512 typed into Width gives the 512 x 512 view back"
echo "$e2e_title end-to-end: passed in $(( $(date +%s) - e2e_started )) s"
