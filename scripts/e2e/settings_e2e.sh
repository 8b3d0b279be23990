#!/usr/bin/env bash
# End-to-end test of the desktop application's settings file, where a user
# meets it: the real application under a private Xvfb display, with no audio
# device (none is needed to change the sound), a HOME of its own for each
# run, changes made by clicking the editor as a person would.
#
# usage: settings_e2e.sh BIN_DIR
#   BIN_DIR  folder holding Speaker_QuillamoreCabs and cabsim_editor_layout
#
#   1. kill -9 0.8 s after a change: the settings file holds it, and the next
#      start plays it (its quit stores it again);
#   2. a change about every second, for 9 s: each is on the disk within
#      1.5 s of its click (0.7 s when the machine is not loaded); kill -9
#      0.8 s after the last;
#   3. SIGTERM, SIGINT and SIGHUP 0.2 s after a change: the application ends
#      within 3 s with status 0, and the file holds the change;
#   4. settings files that do not load (cut in half, plain text, another
#      root element, empty, binary bytes): each is moved aside whole to
#      "<name>.damaged" (an older copy there is kept: the new one goes to
#      "<name>.2.damaged"), one "Settings set aside" box says so, and the
#      application starts with default settings, which its quit writes;
#   5. a read-only settings file (mode 444), and a read-only settings folder:
#      the file stays as it was, byte for byte and mode for mode, nothing is
#      left in the folder, and one "Settings not saved" box says so, however
#      many changes follow. As root (CI) the application runs as "nobody",
#      for whom the modes hold, so that these cases run rather than skip.
# Exit status: 0 passed, 1 failed. A missing tool is a failure.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh" || exit 1
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BIN_DIR" >&2
    exit 2
fi
bin_dir=$(cd "$1" && pwd)
app="$bin_dir/Speaker_QuillamoreCabs"
tools=(python3 "$here/state_tools.py")
title='Speaker_QuillamoreCabs v[0-9]+[.][0-9]+[.][0-9]+'

require_tools Xvfb xdotool python3 stat cmp || exit 1
[ -x "$app" ] || fatal "no application at $app"
E2E_LAYOUT=("$bin_dir/cabsim_editor_layout")
[ -x "${E2E_LAYOUT[0]}" ] || fatal "no layout tool at ${E2E_LAYOUT[0]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-settings-e2e.XXXXXX")
# Reachable by the unprivileged user of run 5.
chmod 755 "$work"
app_pid=""
xvfb_pid=""

cleanup() {
    stop_pid "$app_pid"
    stop_pid "$xvfb_pid"
    if [ "${CABSIM_E2E_KEEP:-0}" = 1 ]; then
        echo "work folder kept: $work"
    else
        chmod -R u+w "$work" 2> /dev/null
        rm -rf "$work"
    fi
}
trap cleanup EXIT

start_xvfb "$work" || fatal "Xvfb did not start"
echo "display $DISPLAY"

settings_path() { echo "$1/.vuro-audio-plugins/Speaker_QuillamoreCabs.xml"; }

# start_app HOME LOG [RUN_AS...]: runs the application in the background
# with that HOME and no audio device (no JACK server by that name, and no
# sound card in CI), optionally behind a command that changes its user.
start_app() {
    local home=$1 log=$2; shift 2
    "$@" env HOME="$home" XDG_CONFIG_HOME="$home/.config" JACK_DEFAULT_SERVER="none_$$" JACK_NO_START_SERVER=1 \
        "${app_to_run:-$app}" > "$log" 2>&1 &
    app_pid=$!
}

main_window() { find_window "$title"; }

# app_ended SECONDS: true when the application ends within SECONDS; its exit
# status is then in $status.
app_ended() {
    wait_for_exit "$1" "$app_pid"; status=$?
    [ "$status" != 124 ] || return 1
    app_pid=""
}

kill_app() {
    kill -9 "$app_pid" 2> /dev/null
    wait "$app_pid" 2> /dev/null
    app_pid=""
}

quit_by_menu() {
    local win menu
    win=$(main_window) || return 1
    menu=$(open_first_menu "$win") || return 1
    click_menu_item "$menu" last
    app_ended 20 && [ "$status" = 0 ]
}

# boxes TITLE: the number of windows with that title.
boxes() { xdotool search --name "^$1\$" 2> /dev/null | wc -l; }

# mic1 HOME: the microphone model that the settings file of HOME gives mic 1
# ("none" when the file holds no state).
mic1() {
    "${tools[@]}" settings "$(settings_path "$1")" 2> /dev/null \
        | sed -n 's/^filterState\.mic1_\(.*\)_is_selected=1$/\1/p' | head -n 1 | grep . || echo none
}

park_mouse() { xdotool mousemove 1279 1023; }

# click_mic1 MODEL: clicks mic 1's button for the model, after resting the
# mouse there, and takes the mouse away at once: the buttons sit one below
# the other, and a tooltip left open over the next one would take its click.
click_mic1() {
    local win top x y
    win=$(main_window) || return 1
    top=$(editor_top "$win") || return 1
    read -r x y < <(layout centre "mic1_$1_is_selected")
    xdotool mousemove --window "$win" "$x" $((top + y)) sleep 0.3 click 1
    park_mouse
}

# choose_mic1 MODEL: click_mic1, then returns 0.7 s after the click.
choose_mic1() { click_mic1 "$1" && sleep 0.7; }

# ================================================================================
echo "--- run 1: kill -9 0.8 s after a change, then a new start"
home1="$work/home1"
mkdir -p "$home1"
park_mouse
start_app "$home1" "$work/run1.log"
check "main window appears" wait_for 30 main_window
sleep 1
choose_mic1 MD421
sleep 0.1
kill_app
check "after kill -9: the change is in the settings file" test "$(mic1 "$home1")" = MD421

start_app "$home1" "$work/run1b.log"
check "restart: main window appears" wait_for 30 main_window
sleep 1
check "restart: quit through File > Quit" quit_by_menu
check "restart: the change came back (and was stored again)" test "$(mic1 "$home1")" = MD421

# ================================================================================
echo "--- run 2: a change about every second, then kill -9 among them"
home2="$work/home2"
mkdir -p "$home2"
park_mouse
start_app "$home2" "$work/run2.log"
check "main window appears" wait_for 30 main_window
sleep 1
# A timer started again at every change (3 s, the framework's) would never
# write during this; the bound is 0.45 s, and the check allows 1.5 s for a
# loaded machine (ctest -j).
lags=()
late=0
for model in SM7 i5 MD421 MD21 AT4050 SM58 SM57 MD421; do
    choose_mic1 "$model"
    lag=0.7
    for tenths in 8 9 10 11 12 13 14 15 none; do
        [ "$(mic1 "$home2")" = "$model" ] && break
        [ "$tenths" = none ] && { lag=never; late=1; break; }
        sleep 0.1
        lag="$((tenths / 10)).$((tenths % 10))"
    done
    lags+=("$model:$lag")
done
echo "      on the disk within (s of the click): ${lags[*]}"
check "each change was on the disk within 1.5 s of it" test "$late" = 0
choose_mic1 SM7
sleep 0.1
kill_app
check "kill -9 0.8 s after the last change: it is in the settings file" test "$(mic1 "$home2")" = SM7

# ================================================================================
echo "--- run 3: a quit signal 0.2 s after a change"
for signal in TERM INT HUP; do
    home3="$work/home3-$signal"
    mkdir -p "$home3"
    park_mouse
    start_app "$home3" "$work/run3-$signal.log"
    if ! wait_for 30 main_window; then
        fail "SIG$signal: main window appears"; kill_app; continue
    fi
    sleep 1
    click_mic1 AT4050
    sleep 0.2
    kill -s "$signal" "$app_pid"
    if app_ended 3; then
        check "SIG$signal: the application ends with status 0 (it gave $status)" test "$status" = 0
    else
        fail "SIG$signal: the application ends within 3 s"; kill_app
    fi
    check "SIG$signal: the change is in the settings file" test "$(mic1 "$home3")" = AT4050
done

# ================================================================================
echo "--- run 4: settings files that do not load"
# A good file to cut: one that the application wrote.
good="$(settings_path "$home1")"
python3 - "$work/damaged" "$good" << 'PY'
import os, random, sys
folder, good = sys.argv[1], sys.argv[2]
os.makedirs(folder)
data = open(good, "rb").read()
random.seed(5)
cases = {
    "cut-in-half": data[:len(data) // 2],
    "plain-text": b"windowX = 40\nwindowY = 30\n",
    "other-root": b'<?xml version="1.0" encoding="UTF-8"?>\n<SETTINGS>\n  <VALUE name="windowX" val="40"/>\n</SETTINGS>\n',
    "empty": b"",
    "binary": bytes(random.randrange(256) for _ in range(3000)),
}
for name, content in cases.items():
    open(os.path.join(folder, name), "wb").write(content)
PY
for case in cut-in-half plain-text other-root empty binary; do
    home4="$work/home4-$case"
    settings4="$(settings_path "$home4")"
    mkdir -p "$(dirname "$settings4")"
    cp "$work/damaged/$case" "$settings4"
    copy="$settings4.damaged"
    if [ "$case" = cut-in-half ]; then
        # An older copy is kept: the new one takes the next name.
        echo "an older damaged copy" > "$copy"
        cp "$copy" "$work/older-copy"
        copy="$settings4.2.damaged"
    fi
    park_mouse
    start_app "$home4" "$work/run4-$case.log"
    if ! wait_for 30 main_window; then
        fail "$case: main window appears"; kill_app; continue
    fi
    check "$case: the \"Settings set aside\" box shows" wait_for 10 find_window "Settings set aside"
    sleep 1
    check "$case: one box, not more" test "$(boxes "Settings set aside")" = 1
    check "$case: the box closes with its button" close_message_box "Settings set aside"
    park_mouse
    check "$case: the file was moved aside whole" cmp -s "$work/damaged/$case" "$copy"
    if [ "$case" = cut-in-half ]; then
        check "$case: the older copy is kept" cmp -s "$work/older-copy" "$settings4.damaged"
    fi
    choose_mic1 SM7
    sleep 0.5
    check "$case: no second box after a change" test "$(boxes "Settings set aside")" = 0
    check "$case: quit through File > Quit" quit_by_menu
    check "$case: a good settings file was written, the change in it" test "$(mic1 "$home4")" = SM7
    check "$case: the moved copy is untouched" cmp -s "$work/damaged/$case" "$copy"
done

# ================================================================================
echo "--- run 5: a read-only settings file, a read-only settings folder"
run_as=()
if [ "$(id -u)" = 0 ]; then
    require_tools setpriv || exit 1
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    echo "      (as root: the application runs as nobody)"
    # A copy that user may run: the build folder may be out of its reach
    # (a clone under /root). Without the IR library beside it, which the
    # settings do not need.
    mkdir -p "$work/bin"
    cp "$app" "$work/bin/"
    chmod 755 "$work/bin" "$work/bin/$(basename "$app")"
    app_to_run="$work/bin/$(basename "$app")"
fi
for case in file folder; do
    home5="$work/home5-$case"
    settings5="$(settings_path "$home5")"
    folder5="$(dirname "$settings5")"
    mkdir -p "$folder5"
    cat > "$settings5" << 'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="windowX" val="40"/>
  <VALUE name="windowY" val="30"/>
</PROPERTIES>
XML
    cp "$settings5" "$work/settings5-before"
    [ "$(id -u)" = 0 ] && chown -R nobody:nogroup "$home5"
    if [ "$case" = file ]; then chmod 444 "$settings5"; else chmod 555 "$folder5"; fi
    mode_before=$(stat -c %a "$settings5")
    park_mouse
    start_app "$home5" "$work/run5-$case.log" "${run_as[@]}"
    if ! wait_for 30 main_window; then
        fail "$case: main window appears"; kill_app; continue
    fi
    sleep 1
    choose_mic1 MD421
    check "$case: the \"Settings not saved\" box shows" wait_for 5 find_window "Settings not saved"
    check "$case: the box closes with its button" close_message_box "Settings not saved"
    park_mouse
    choose_mic1 SM7
    sleep 1
    check "$case: no second box after another change" test "$(boxes "Settings not saved")" = 0
    check "$case: quit through File > Quit" quit_by_menu
    check "$case: the settings file is as it was" cmp -s "$work/settings5-before" "$settings5"
    check "$case: its mode is as it was ($mode_before)" test "$(stat -c %a "$settings5")" = "$mode_before"
    check "$case: nothing else in the settings folder" test "$(ls -A "$folder5" | wc -l)" = 1
    chmod 755 "$folder5"
done

echo
if [ "$E2E_FAILURES" -ne 0 ]; then
    echo "$E2E_FAILURES check(s) failed; logs:"
    for f in "$work"/*.log; do echo "== $f"; tail -n 20 "$f"; done
    exit 1
fi
echo "all settings end-to-end checks passed"
exit 0
