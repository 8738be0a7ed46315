#!/usr/bin/env bash
# The preferences dialog driven from outside: OK writes the "/Paths" keys to
# the settings file, a second run reads them (its favourite palettes are
# loaded), and Cancel writes nothing.
#   tests/e2e/preferences_e2e.sh <build dir> <samples dir>
. "$(dirname "$0")/lib/e2e.sh" "$@"
cd "$work" || exit 1
command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/deps.sh)"

config="$work/config"
conf="$config/Gelk2/Gelk2.conf"
favourites="$work/favourites/"
mkdir -p "$config/Gelk2" "$favourites"
"$build/e2e_writemap" "$favourites/red.map" 255 0 0 || fail "writing the palette"
printf '[Paths]\nFavoritePalettesPath=%s\nWatermarkText=seeded\n' "$favourites" >"$conf"

closed() { # <window id>
  ! xdotool getwindowname "$1" >/dev/null 2>&1 || ! xdotool search --onlyvisible --name "^Preferences\$" >/dev/null 2>&1
}
gone() { # <window id>
  until_state closed "$1"
}
start() { # <log name>
  XDG_CONFIG_HOME="$config" "$gelk2" >"$work/$1.stdout" 2>"$work/$1.stderr" &
  pid=$!
  main=$(wait_for_window "Gelk") || fail "no main window"
}
stop() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
}
# Edit > Preferences... (the menu's last entry) and answers with a key.
preferences() { # <key>
  local dialog
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool key --window "$main" alt+e
    sleep 0.5
    xdotool key Up Return
    dialog=$(wait_for_window "Preferences") && break
  done
  [ -n "${dialog:-}" ] || return 1
  sleep 0.5
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key "$1"
  gone "$dialog"
}

# 1. First run: the favourite palette is loaded; OK writes every key.
start first
wait_for_line "$work/first.stdout" "Debug: loaded: red.map" || fail "the favourite palette was not loaded"
preferences Return || fail "Preferences did not open and close with OK"
written=(
  "WatermarkText=seeded" "FavoritePalettesPath=$favourites" "DefaultPaletteGeneration=Red/Green/Blue"
  "DefaultBlending=Alpha" "DefaultEncode=2D Texmaps" "Default4DEncode=2D Texmaps" "FlashRate=300"
  "usePBuffers=Yes" "2DTexDimLimit=1024" "3DTexDimLimit=512")
# The keys are written when the dialog closes: waited for, up to a bound.
all_written() {
  local line
  missing=""
  for line in "${written[@]}"; do
    grep -qxF "$line" "$conf" || { missing="$line"; break; }
  done
  [ -z "$missing" ]
}
until_state all_written
[ -z "$missing" ] || { cat "$conf"; fail "OK did not write $missing"; }
pass "OK writes the /Paths keys"
stop

# 2. Second run on the same settings: the stored folder's palette is loaded
#    again; Escape in the dialog leaves the file as it is.
before=$(md5sum <"$conf")
start second
wait_for_line "$work/second.stdout" "Debug: loaded: red.map" || fail "the second run did not read the stored folder"
pass "a second run reads the stored keys"
preferences Escape || fail "Preferences did not open and close with Escape"
sleep 0.5
[ "$(md5sum <"$conf")" = "$before" ] || fail "Escape changed the settings file"
pass "Escape writes nothing"
stop
echo "preferences end-to-end: all passed"
