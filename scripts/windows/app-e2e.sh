#!/usr/bin/env bash
# End-to-end run of the Windows app under Wine, on a display (DISPLAY) and on
# ALSA's null device through Wine's WASAPI:
#   1. first start with no settings file: the device opens, both IRs load from
#      the rate folder that the device's rate picks, the editor shows
#      (screenshot BUILD_DIR/app-e2e/app-windows.png);
#   2. a click on the right-hand "Tube" box changes the state, and "File" >
#      "Save current state as..." writes it through the native save dialog;
#   3. closing the window (what its close button does) quits the app, which
#      stores its settings under the user's application-data folder;
#   4. with the settings file removed, a second start with the state file on
#      the command line loads it, and quitting stores that state again.
# Without a window manager, Wine's popup menus get no pointer motion, so a
# click lands on "Save current state as..." (the menu's first click) but not
# reliably on "Quit" afterwards; the window is closed as a window manager
# would, with a WM_DELETE_WINDOW message (x11-close.c). "File" > "Quit" is
# covered by the Linux end-to-end test.
# Exits non-zero with a message at the first check that fails.
#
# Usage: scripts/windows/app-e2e.sh BUILD_DIR   (scripts/test-windows.sh
# calls it with the Wine prefix, the null ALSA device and Xvfb set up)
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build_dir="$(cd "$1" && pwd)"
. "$root/scripts/windows/wine-env.sh" "$build_dir"

exe="$build_dir/bin/Speaker_QuillamoreCabs.exe"
out="$build_dir/app-e2e"
title='Speaker_QuillamoreCabs v[0-9]+[.][0-9]+[.][0-9]+'   # a regular expression: xdotool matches the name with it
rm -rf "$out" && mkdir -p "$out"
gcc -O2 -o "$out/x11-close" "$root/scripts/windows/x11-close.c" -lX11 \
  || { echo "app-e2e: FAIL: cannot build x11-close" >&2; exit 1; }

fail() { echo "app-e2e: FAIL: $*" >&2; [ -f "$out/app.log" ] && tail -40 "$out/app.log" >&2; exit 1; }
pass() { echo "app-e2e: ok: $*"; }

# Waits up to $2 seconds for the extended regex $1 in the app's log.
wait_for_log() {
  local pattern="$1" timeout="$2" i
  for ((i = 0; i < timeout * 10; i++)); do
    grep -aEq "$pattern" "$out/app.log" 2>/dev/null && return 0
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for a visible window named exactly $1; prints its id.
wait_for_window() {
  local name="$1" timeout="$2" i id
  for ((i = 0; i < timeout * 5; i++)); do
    id="$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

wait_for_exit() {
  local timeout="$1" i
  for ((i = 0; i < timeout * 10; i++)); do
    kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid"; return $?; }
    sleep 0.1
  done
  return 124
}

# Clicks at (x, y) inside the window $1, in window coordinates.
click_in() {
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.3 click 1
  sleep 0.7
}

start_app() {
  (cd "$build_dir/bin" && exec wine "$exe" "$@") >"$out/app.log" 2>"$out/app.stderr" &
  app_pid=$!
}

# Closes the app's main window $1 as its close button would.
close_window() {
  "$out/x11-close" "$1"
}

stop_app() {
  kill -0 "$app_pid" 2>/dev/null && kill "$app_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
}
trap stop_app EXIT

appdata="$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming 2>/dev/null | grep -v '/Public/' | head -n1)"
[ -n "$appdata" ] || fail "no application-data folder in $WINEPREFIX"
settings="$appdata/.vuro-audio-plugins/Speaker_QuillamoreCabs.xml"
rm -f "$settings"

# --- 1. first start ------------------------------------------------------------
start_app
wait_for_log 'Location of IRs: ' 90 || fail "the device did not start (no prepareToPlay log)"
folder="$(grep -a 'Location of IRs: ' "$out/app.log" | head -n1 | sed 's/.*Location of IRs: //' | tr -d '\r')"
rate="$(grep -a '^Sample Rate: ' "$out/app.log" | head -n1 | sed 's/Sample Rate: //' | tr -d '\r')"
case "$rate" in
  44100) expected_folder=44100 ;;
  48000) expected_folder=48000 ;;
  *) fail "unexpected device rate '$rate'" ;;
esac
case "$folder" in
  *'\bin/IRs_QuillamoreCabs/'"$expected_folder"/) pass "device at $rate Hz, IR folder $folder" ;;
  *) fail "IR folder '$folder' is not the $expected_folder folder beside the .exe" ;;
esac
wait_for_log 'new IRsum was created' 30 || fail "no IR sum was built (processBlock did not serve the requests)"
grep -aq 'IR could not be loaded' "$out/app.log" && fail "an IR file could not be loaded"
pass "both IRs loaded and the IR sum built in the audio callback"

window="$(wait_for_window "$title" 60)" || fail "no window named '$title'"
sleep 3
import -window "$window" "$out/app-windows.png" || fail "screenshot failed"
pass "editor shown (screenshot $out/app-windows.png)"

# --- 2. "Save current state as..." ----------------------------------------------
# The second power amp is a transistor one by default; make it a tube.
click_in "$window" "${TUBE2_X:-509}" "${TUBE2_Y:-182}"
state_unix="$out/state one.bin"
state_win="$(winepath -w "$state_unix" 2>/dev/null)"
dialog=
for attempt in 1 2 3; do
  click_in "$window" "${FILE_MENU_X:-20}" "${FILE_MENU_Y:-12}"
  click_in "$window" "${SAVE_AS_X:-60}" "${SAVE_AS_Y:-80}"
  dialog="$(wait_for_window "Save current state" 15)" && break
  echo "app-e2e: menu attempt $attempt did not open the save dialog"
  import -window root "$out/menu-$attempt.png"
  click_in "$window" 300 12    # an empty spot of the menu bar closes a menu left open
done
[ -n "$dialog" ] || fail "no save dialog (screens in $out/menu-*.png)"
sleep 1
# Wine's dialog gives the "File name" field no keyboard focus: click into it.
click_in "$dialog" "${FILE_NAME_X:-376}" "${FILE_NAME_Y:-408}"
xdotool type --delay 20 "$state_win"
xdotool key Return
for _ in $(seq 100); do [ -s "$state_unix" ] && break; sleep 0.1; done
[ -s "$state_unix" ] || { import -window root "$out/dialog.png"; fail "no state file written (screen in $out/dialog.png)"; }
head -c 4 "$state_unix" | grep -q 'VC2!' || fail "the state file does not hold a binary XML block"
pass "state saved to $state_win ($(stat -c %s "$state_unix") bytes)"

# --- 3. quit by closing the window ---------------------------------------------------
for _ in $(seq 50); do
  xdotool search --onlyvisible --name "Save current state" >/dev/null 2>&1 || break
  sleep 0.2
done
sleep 1
close_window "$window"
wait_for_exit 30; status=$?
[ $status -eq 124 ] && { import -window root "$out/quit.png"; fail "the app did not quit (screen in $out/quit.png)"; }
[ $status -eq 0 ] || fail "the app exited with status $status"
[ -f "$settings" ] || fail "no settings file at $settings"
# "audioSetup" appears only once a device setup was chosen in the dialog: the
# framework has no state XML for the default device.
for key in filterState windowX windowY; do
  grep -q "name=\"$key\"" "$settings" || fail "settings file lacks \"$key\""
done
python3 "$root/scripts/e2e/state_tools.py" settings "$settings" >"$out/settings-after-quit.txt" \
  || fail "the stored settings cannot be read"
grep -q '^filterState.poweramp2_tube_is_selected=1$' "$out/settings-after-quit.txt" \
  || fail "the stored state lacks the click on the second \"Tube\" box"
pass "quit with status 0; settings stored in $(winepath -w "$settings" 2>/dev/null)"

# --- 4. start with the state file on the command line -----------------------------
# Without settings, only the state file can bring the tube back.
rm -f "$settings"
start_app "$state_win"
wait_for_log 'new IRsum was created' 90 || fail "second start: no IR sum"
window="$(wait_for_window "$title" 60)" || fail "second start: no window"
sleep 2
close_window "$window"
wait_for_exit 30; status=$?
[ $status -eq 0 ] || fail "second start: the app did not quit cleanly (status $status)"
python3 "$root/scripts/e2e/state_tools.py" settings "$settings" >"$out/settings-second.txt" \
  || fail "second start: the stored settings cannot be read"
diff <(grep '^filterState\.' "$out/settings-after-quit.txt") <(grep '^filterState\.' "$out/settings-second.txt") >&2 \
  || fail "the state loaded from the command line was not stored back unchanged"
pass "state file loaded from the command line; closing the window stored it again"
echo "app-e2e: all checks passed"
