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
# would, with a WM_DELETE_WINDOW message (cabsim_x11_close, from
# scripts/windows/x11-close.c, which the cross build makes for the build
# machine in BUILD_DIR/host-tools/bin). "File" > "Quit" is covered by the
# Linux end-to-end test.
# Clicks land where the editor's layout table (cabsim_editor_layout.exe, run
# under Wine) and the framework's menu layout (scripts/e2e/common.sh) put
# them, relative to the window; only the save dialog's "File name" field is
# a fixed offset (below).
# Exits non-zero with a message at the first check that fails.
#
# Usage: scripts/windows/app-e2e.sh BUILD_DIR   (scripts/test-windows.sh
# calls it with the Wine prefix, the null ALSA device and Xvfb set up)
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build_dir="$(cd "$1" && pwd)"
. "$root/scripts/windows/wine-env.sh" "$build_dir"
E2E_PREFIX="app-e2e: "
. "$root/scripts/e2e/common.sh"

exe="$build_dir/bin/Speaker_QuillamoreCabs.exe"
out="$build_dir/app-e2e"
title='Speaker_QuillamoreCabs v[0-9]+[.][0-9]+[.][0-9]+'   # a regular expression: xdotool matches the name with it
E2E_LAYOUT=("$root/scripts/windows/wine-run.sh" "$build_dir/bin/cabsim_editor_layout.exe")
rm -rf "$out" && mkdir -p "$out"

# Any failure ends the run: each step needs the one before it.
e2e_on_fatal() { [ -f "$out/app.log" ] && tail -40 "$out/app.log"; }

x11_close="$build_dir/host-tools/bin/cabsim_x11_close"
[ -x "$x11_close" ] || fatal "no $x11_close (scripts/build-windows.sh builds it)"

start_app() {
  (cd "$build_dir/bin" && exec wine "$exe" "$@") >"$out/app.log" 2>"$out/app.stderr" &
  app_pid=$!
}

# Closes the app's main window $1 as its close button would.
close_window() {
  "$x11_close" "$1"
}

stop_app() {
  kill -0 "$app_pid" 2>/dev/null && kill "$app_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
}
trap stop_app EXIT

appdata="$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming 2>/dev/null | grep -v '/Public/' | head -n1)"
[ -n "$appdata" ] || fatal "no application-data folder in $WINEPREFIX"
settings="$appdata/.vuro-audio-plugins/Speaker_QuillamoreCabs.xml"
rm -f "$settings"

# --- 1. first start ------------------------------------------------------------
start_app
wait_for_log 90 "$out/app.log" 'Location of IRs: ' "$app_pid" || fatal "the device did not start (no prepareToPlay log)"
folder="$(grep -a 'Location of IRs: ' "$out/app.log" | head -n1 | sed 's/.*Location of IRs: //' | tr -d '\r')"
rate="$(grep -a '^Sample Rate: ' "$out/app.log" | head -n1 | sed 's/Sample Rate: //' | tr -d '\r')"
case "$rate" in
  44100) expected_folder=44100 ;;
  48000) expected_folder=48000 ;;
  *) fatal "unexpected device rate '$rate'" ;;
esac
case "$folder" in
  *'\bin/IRs_QuillamoreCabs/'"$expected_folder"/) pass "device at $rate Hz, IR folder $folder" ;;
  *) fatal "IR folder '$folder' is not the $expected_folder folder beside the .exe" ;;
esac
wait_for_log 30 "$out/app.log" 'new IRsum was created' "$app_pid" || fatal "no IR sum was built (processBlock did not serve the requests)"
grep -aq 'IR could not be loaded' "$out/app.log" && fatal "an IR file could not be loaded"
pass "both IRs loaded and the IR sum built in the audio callback"

window="$(wait_for_window 60 "$title")" || fatal "no window named '$title'"
sleep 3
import -window "$window" "$out/app-windows.png" || fatal "screenshot failed"
pass "editor shown (screenshot $out/app-windows.png)"

# --- 2. "Save current state as..." ----------------------------------------------
# The second power amp is a transistor one by default; make it a tube.
click_control "$window" poweramp2_tube_is_selected || fatal "no control writes poweramp2_tube_is_selected"
state_unix="$out/state one.bin"
state_win="$(winepath -w "$state_unix" 2>/dev/null)"
dialog=
for attempt in 1 2 3; do
  # "Save current state as..." is the third item of "File".
  menu="$(open_first_menu "$window")" && click_menu_item "$menu" 3 \
    && dialog="$(wait_for_window 15 "Save current state")" && break
  echo "app-e2e: menu attempt $attempt did not open the save dialog"
  import -window root "$out/menu-$attempt.png"
  close_menus "$window"
done
[ -n "$dialog" ] || fatal "no save dialog (screens in $out/menu-*.png)"
sleep 1
# Wine's dialog gives the "File name" field no keyboard focus: click into it.
# Wine lays the field out from the dialog's bottom right corner: its middle
# is 42 pixels above the bottom edge and 284 left of the right edge (a fixed
# offset of Wine's dialog, not of this program).
eval "$(xdotool getwindowgeometry --shell "$dialog")"
click_in "$dialog" $((WIDTH - 284)) $((HEIGHT - 42))
xdotool type --delay 20 "$state_win"
xdotool key Return
for _ in $(seq 100); do [ -s "$state_unix" ] && break; sleep 0.1; done
[ -s "$state_unix" ] || { import -window root "$out/dialog.png"; fatal "no state file written (screen in $out/dialog.png)"; }
head -c 4 "$state_unix" | grep -q 'VC2!' || fatal "the state file does not hold a binary XML block"
pass "state saved to $state_win ($(stat -c %s "$state_unix") bytes)"

# --- 3. quit by closing the window ---------------------------------------------------
for _ in $(seq 50); do
  xdotool search --onlyvisible --name "Save current state" >/dev/null 2>&1 || break
  sleep 0.2
done
sleep 1
close_window "$window"
wait_for_exit 30 "$app_pid"; status=$?
[ $status -eq 124 ] && { import -window root "$out/quit.png"; fatal "the app did not quit (screen in $out/quit.png)"; }
[ $status -eq 0 ] || fatal "the app exited with status $status"
[ -f "$settings" ] || fatal "no settings file at $settings"
# "audioSetup" appears only once a device setup was chosen in the dialog: the
# framework has no state XML for the default device.
for key in filterState windowX windowY; do
  grep -q "name=\"$key\"" "$settings" || fatal "settings file lacks \"$key\""
done
python3 "$root/scripts/e2e/state_tools.py" settings "$settings" >"$out/settings-after-quit.txt" \
  || fatal "the stored settings cannot be read"
grep -q '^filterState.poweramp2_tube_is_selected=1$' "$out/settings-after-quit.txt" \
  || fatal "the stored state lacks the click on the second \"Tube\" box"
pass "quit with status 0; settings stored in $(winepath -w "$settings" 2>/dev/null)"

# --- 4. start with the state file on the command line -----------------------------
# Without settings, only the state file can bring the tube back.
rm -f "$settings"
start_app "$state_win"
wait_for_log 90 "$out/app.log" 'new IRsum was created' "$app_pid" || fatal "second start: no IR sum"
window="$(wait_for_window 60 "$title")" || fatal "second start: no window"
sleep 2
close_window "$window"
wait_for_exit 30 "$app_pid"; status=$?
[ $status -eq 0 ] || fatal "second start: the app did not quit cleanly (status $status)"
python3 "$root/scripts/e2e/state_tools.py" settings "$settings" >"$out/settings-second.txt" \
  || fatal "second start: the stored settings cannot be read"
diff <(grep '^filterState\.' "$out/settings-after-quit.txt") <(grep '^filterState\.' "$out/settings-second.txt") >&2 \
  || fatal "the state loaded from the command line was not stored back unchanged"
pass "state file loaded from the command line; closing the window stored it again"
echo "app-e2e: all checks passed"
