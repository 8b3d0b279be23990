#!/usr/bin/env bash
# End-to-end test of the desktop application.
#
# usage: standalone_e2e.sh BIN_DIR PROBE
#   BIN_DIR  folder holding Speaker_QuillamoreCabs (and the IR library)
#   PROBE    the cabsim_jack_probe JACK client
#
# Starts a private JACK server on the dummy backend (48000 Hz, 256 frames)
# and a private Xvfb display, then runs the real application twice with a
# HOME of its own:
#   1. settings naming the JACK device, a state file on the command line:
#      the device runs at 48000 Hz, the IRs come from the "48000/" folder,
#      noise played into the app comes out processed, quitting through the
#      "File" menu stores position, audio setup and the loaded state;
#   2. a settings file that is not XML and a command line naming a missing
#      file: the app starts all the same, moves the file aside (saying so in
#      one message box), says nothing of the missing file, and writes a
#      good settings file when it quits;
#   3. no settings file and a command-line file that cannot be read whole:
#      "Error whilst loading" shows, closes with its button, and the app
#      quits normally;
#   4. a WAV take given as the state file, on the command line and through
#      "Load a saved state...": a message each time, and "Save current
#      state" asks for a file instead of writing over the take;
#   5. a change of the sound, 0.8 s, then kill -9: the settings file holds
#      the change, and the next start plays it; there an IR file chosen
#      through Mic 2's "Load IR..." plays, and its folder is remembered
#      (scripts/e2e/settings_e2e.sh has the rest: a stream of changes, quit
#      signals, damaged and read-only settings files);
#   6. the application copied alone, without its IR library: the status
#      line above the Mic buttons says so (and in run 2, with no device,
#      that no device runs; in run 1 it shows nothing);
#   7. under a window manager (openbox), three starts and quits: the stored
#      position and the window's place are the same each time;
#   8. on the command line, a state file cut short (a message, nothing of it
#      applied, "Save current state" asks for a file instead of writing over
#      it), a folder (a message) and a name that is not UTF-8 (the app
#      starts, says so on standard error and in a message, and quits
#      normally).
# Every run starts the application by its bare name from PATH, in a working
# folder of its own, as a user would; the renderer is started so once too.
# Both must find the IR library beside them.
# Clicks land where the editor's layout table (through cabsim_editor_layout
# in BIN_DIR) and the framework's menu layout (scripts/e2e/common.sh) put
# them, relative to the window.
# Environment: CABSIM_E2E_SCREENSHOT=PATH saves a picture of the running
# window there, CABSIM_E2E_MENU_SCREENSHOTS=FOLDER pictures of the open
# sound menu and File > Sounds (sound-menu.png, file-menu.png);
# CABSIM_E2E_KEEP=1 keeps the work folder.
# Exit status: 0 passed, 1 failed. A missing tool is a failure: every tool
# used here comes from scripts/install-deps.sh.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh" || exit 1
folder_and_probe "BIN_DIR PROBE" "$@"
bin_dir=$E2E_FOLDER
probe=$E2E_PROBE
app="$bin_dir/Speaker_QuillamoreCabs"
tools=(python3 "$here/state_tools.py")
# The main window's title: the application's name and its version number.
title='Speaker_QuillamoreCabs v[0-9]+[.][0-9]+[.][0-9]+'

require_tools Xvfb jackd jack_lsp xdotool xwininfo xprop import python3 openbox || exit 1

[ -x "$app" ] || fatal "no application at $app"
[ -x "$probe" ] || fatal "no JACK probe at $probe"
E2E_LAYOUT=("$bin_dir/cabsim_editor_layout")
[ -x "${E2E_LAYOUT[0]}" ] || fatal "no layout tool at ${E2E_LAYOUT[0]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-e2e.XXXXXX")
app_pid=""
jack_pid=""
xvfb_pid=""
wm_pid=""
# The folder the programs are started in: not theirs.
elsewhere="$work/elsewhere"
mkdir -p "$elsewhere"
# The IR library as the programs must name it (the system gives the real path).
library="$(cd "$bin_dir" && pwd -P)/IRs_QuillamoreCabs"

cleanup() { finish_run "$work" "$app_pid" "$wm_pid" "$xvfb_pid" "$jack_pid"; }
trap cleanup EXIT

# --- JACK server and display, private to this run ------------------------------
start_jack_dummy cabsim_e2e 48000 256 "$work/jackd.log" || fatal "the JACK server did not start"
start_xvfb "$work" || fatal "Xvfb did not start"
echo "JACK server $JACK_DEFAULT_SERVER, display $DISPLAY"

settings_path() { echo "$1/.vuro-audio-plugins/Speaker_QuillamoreCabs.xml"; }

# start_app HOME LOG [ARGS...]: runs the application in the background, by
# its bare name from PATH, in a folder that is not its own.
start_app() {
    local home=$1 log=$2; shift 2
    (cd "$elsewhere" && HOME="$home" XDG_CONFIG_HOME="$home/.config" PATH="$bin_dir:$PATH" \
        exec "$(basename "$app")" "$@") > "$log" 2> "$log.stderr" &
    app_pid=$!
}

main_window() { find_window "$title"; }

# open_sound_menu WINDOW: clicks the editor's sound menu; true once its popup shows.
open_sound_menu() { click_control "$1" sounds && wait_for_window 10 menu > /dev/null; }

# status_shown: true when the editor's status line shows in the main window.
status_shown() {
    local win
    win=$(main_window) || return 1
    status_line_shown "$win" "$work"
}
no_status_shown() { ! status_shown; }

# app_ended SECONDS: true when the application ends within SECONDS; its exit
# status is then in $status (and said when it is not 0).
app_ended() {
    wait_for_exit "$1" "$app_pid"; status=$?
    [ "$status" != 124 ] || return 1
    app_pid=""
    [ "$status" = 0 ] || echo "      (the application ended with status $status)"
}

# quit_by_menu: clicks "File" in the menu bar, then the menu's last item,
# "Quit", as a person would, and waits for the application to end; a busy
# machine gets up to three tries.
quit_by_menu() {
    local win menu status
    for _attempt in 1 2 3; do
        if ! win=$(main_window); then
            # Quit closed the window, but the process has not ended yet (seen
            # once on a loaded machine, right after the file-chooser runs).
            if [ -n "$app_pid" ] && kill -0 "$app_pid" 2> /dev/null; then
                echo "      (the window has closed; waiting for the application to end)"
                app_ended 40 && return $status
            fi
            echo "      (no main window)"
            return 1
        fi
        if menu=$(open_first_menu "$win"); then
            click_menu_item "$menu" last
            app_ended 20 && return $status
        fi
        echo "      (quit attempt $_attempt did not end the application; menu: ${menu:-none})"
        park_mouse
        xdotool click 1   # closes a menu left open
        sleep 1
    done
    return 1
}

# Puts the mouse where no window is, so that no tooltip shows.
park_mouse() { xdotool mousemove 1279 1023; }

# message_boxes: the number of windows titled like one of the shell's
# message boxes.
message_boxes() {
    local n=0 title
    for title in "Error whilst loading" "Error whilst saving" "Unhandled Exception" "Settings set aside" "Settings not saved"; do
        n=$((n + $(xdotool search --name "^${title}\$" 2> /dev/null | wc -l)))
    done
    echo "$n"
}

no_message_box() { [ "$(message_boxes)" = 0 ]; }

# settings_value LISTING KEY: the value of KEY in a listing of state_tools.
settings_value() {
    grep -i "^$2=" "$1" | head -n 1 | cut -d= -f2-
}

# ================================================================================
echo "--- run 1: JACK device, state file on the command line"
home1="$work/home1"
mkdir -p "$work/states"
write_jack_settings "$(settings_path "$home1")" 48000 256 40 30

# Microphone 2: MD421 on the G12T75, second position, transistor amp.
state_file="$work/states/my cab.state"
"${tools[@]}" write "$state_file" \
    mic2_SM57_is_selected=0 mic2_MD421_is_selected=1 \
    spkr2_MD421_V30_is_selected=0 spkr2_MD421_G12T75_is_selected=1 spkr2_MD421_G12T75_position=1 \
    poweramp2_tube_is_selected=0 poweramp2_transistor_is_selected=1 balance=0.25
# The same as one of the user's own sounds, in the sounds folder the menus
# list before one was chosen.
mkdir -p "$home1/Documents/Speaker_QuillamoreCabs Sounds"
cp "$state_file" "$home1/Documents/Speaker_QuillamoreCabs Sounds/My Cab.state"

log1="$work/run1.log"
park_mouse
start_app "$home1" "$log1" "$state_file"

check "main window appears" wait_for 30 find_window "$title"
# The application's JACK client: the one client with an "out_2" port besides
# the server's own "system".
app_client() { jack_lsp 2> /dev/null | sed -n 's/^\(.*\):out_2$/\1/p' | grep -v '^system$' | head -n 1; }
check "JACK ports of the application appear" wait_for 30 sh -c "jack_lsp | grep -v '^system:' | grep -q ':out_2\$'"
client=$(app_client)
echo "the application's JACK client: ${client:-none}"
check "the device started at 48000 Hz" wait_for_log 20 "$log1" '^Sample Rate:\t\t48000$' "$app_pid"

if [ -d "$bin_dir/IRs_QuillamoreCabs/48000" ]; then
    check "the IRs are read from the \"48000/\" folder beside the program" \
        grep -q -x -F "Location of IRs: $library/48000/" "$log1"
    check "an IR sum was built" wait_for_log 10 "$log1" '^new IRsum was created\t\tChannels:\t1$' "$app_pid"
else
    fail "the build made the IR library at $bin_dir/IRs_QuillamoreCabs/48000"
fi

echo "probe: noise into $client:in_1/in_2, recording out_1/out_2"
if [ -n "$client" ] && "$probe" "$client" 3 > "$work/probe.txt" 2>&1; then
    pass "sound comes out processed"; cat "$work/probe.txt"
else
    fail "sound comes out processed"; cat "$work/probe.txt"
fi

# After the probe's seconds of sound every load asked for at the start (the
# device's, the state's) has been served.
if grep -q "IR could not be loaded" "$log1"; then
    fail "every IR was loaded"; grep "IR could not be loaded" "$log1"
else
    pass "every IR was loaded"
fi

if win=$(main_window); then
    eval "$(xdotool getwindowgeometry --shell "$win")"
    echo "window at ${X},${Y} size ${WIDTH}x${HEIGHT}"
    check "window placed at the stored position" test "$X,$Y" = "40,30"
    if [ -n "${CABSIM_E2E_SCREENSHOT:-}" ]; then
        mkdir -p "$(dirname "$CABSIM_E2E_SCREENSHOT")"
        sleep 0.5
        check "screenshot taken" import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$CABSIM_E2E_SCREENSHOT"
    fi
    check "the window holds the panel and both strips" test "$HEIGHT" -gt "$(layout size | cut -d' ' -f2)"
    # The sounds, in the editor's menu and in File > Sounds: each opens with
    # a click (and is closed again, choosing nothing).
    check "the editor's sound menu opens" open_sound_menu "$win"
    [ -n "${CABSIM_E2E_MENU_SCREENSHOTS:-}" ] && mkdir -p "$CABSIM_E2E_MENU_SCREENSHOTS" \
        && import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$CABSIM_E2E_MENU_SCREENSHOTS/sound-menu.png"
    xdotool key Escape; sleep 0.5
    if menu=$(open_first_menu "$win"); then
        # "Sounds" is the fourth item, under one separator (10 pixels).
        xdotool mousemove --window "$menu" 30 $((13 + 22 * 3 + 10)); sleep 1.5
        check "File > Sounds opens its sub-menu" test "$(xdotool search --onlyvisible --name '^menu$' | wc -l)" -ge 2
        [ -n "${CABSIM_E2E_MENU_SCREENSHOTS:-}" ] \
            && import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$CABSIM_E2E_MENU_SCREENSHOTS/file-menu.png"
        xdotool key Escape Escape; sleep 0.3
        close_menus "$win"
    else
        fail "File > Sounds opens its sub-menu"
    fi
    sums=$(grep -c '^new IRsum was created' "$log1")
    check "a click on the strip's polarity switch" click_control "$win" mic2_polarity_inverted
    check "the click rebuilt the IR sum" wait_for 10 sh -c "[ \$(grep -c '^new IRsum was created' '$log1') -gt $sums ]"
fi

check "no message box" test "$(message_boxes)" = 0
check "no status line while all is well" no_status_shown
check "quit through File > Quit" quit_by_menu

settings1="$(settings_path "$home1")"
"${tools[@]}" settings "$settings1" > "$work/settings1.txt" 2>&1
check "settings: windowX stored" test "$(settings_value "$work/settings1.txt" windowX)" = 40
check "settings: windowY stored" test "$(settings_value "$work/settings1.txt" windowY)" = 30
check "settings: audioSetup names the JACK device at 48000 Hz" \
    grep -q -E '^audioSetup=.*deviceType="JACK".*audioDeviceRate="48000' "$work/settings1.txt"
check "settings: the loaded state is stored (MD421)" grep -q '^filterState.mic2_MD421_is_selected=1$' "$work/settings1.txt"
check "settings: the loaded state is stored (SM57 off)" grep -q '^filterState.mic2_SM57_is_selected=0$' "$work/settings1.txt"
check "settings: the loaded state is stored (position)" grep -q '^filterState.spkr2_MD421_G12T75_position=1$' "$work/settings1.txt"
check "settings: the loaded state is stored (balance)" grep -q '^filterState.balance=0.25$' "$work/settings1.txt"
check "settings: the strip's polarity switch is stored" grep -q '^filterState.mic2_polarity_inverted=1$' "$work/settings1.txt"
check "settings: 77 parameters in the stored state" test "$(grep -c '^filterState\.' "$work/settings1.txt")" = 77
check "the state file is unchanged" cmp -s "$state_file" <("${tools[@]}" write /dev/stdout \
    mic2_SM57_is_selected=0 mic2_MD421_is_selected=1 \
    spkr2_MD421_V30_is_selected=0 spkr2_MD421_G12T75_is_selected=1 spkr2_MD421_G12T75_position=1 \
    poweramp2_tube_is_selected=0 poweramp2_transistor_is_selected=1 balance=0.25)

# ================================================================================
echo "--- run 2: settings file that is not XML, missing state file"
home2="$work/home2"
mkdir -p "$(dirname "$(settings_path "$home2")")"
printf 'this is \x01 not <xml' > "$(settings_path "$home2")"
cp "$(settings_path "$home2")" "$work/settings2-before"
log2="$work/run2.log"
park_mouse
# No JACK server by that name: the default device is tried, and with no
# sound card none opens.
JACK_DEFAULT_SERVER="no_such_server_$$" start_app "$home2" "$log2" "$work/states/no such file.state"

check "main window appears" wait_for 30 find_window "$title"
check "\"Settings set aside\" is shown" wait_for 10 find_window "Settings set aside"
sleep 1   # time for a second box to show, if the missing file gave one
check "one message box, of the settings alone" test "$(message_boxes)" = 1
check "the message box closes with its button" close_message_box "Settings set aside"
park_mouse
check "the settings file was moved aside whole" cmp -s "$work/settings2-before" "$(settings_path "$home2").damaged"
if grep -q '^Sample Rate:' "$log2"; then
    echo "      (a sound card runs here; the no-device status is not checked)"
else
    check "the status line says that no device runs" wait_for 5 status_shown
fi
check "quit through File > Quit" quit_by_menu
settings2="$(settings_path "$home2")"
"${tools[@]}" settings "$settings2" > "$work/settings2.txt" 2>&1
check "settings rewritten as XML with position and state" \
    sh -c "grep -q '^windowX=' '$work/settings2.txt' && grep -q '^windowY=' '$work/settings2.txt' && grep -q '^filterState.mic1_is_activated=' '$work/settings2.txt'"

# ================================================================================
echo "--- run 3: a state file that cannot be read whole"
# /proc/version reports size 0 but has content: reading it whole fails, for
# root as well.
home3="$work/home3"
mkdir -p "$home3"
log3="$work/run3.log"
park_mouse
start_app "$home3" "$log3" /proc/version

check "main window appears" wait_for 30 find_window "$title"
check "\"Error whilst loading\" is shown" wait_for 10 find_window "Error whilst loading"
if box=$(find_window "Error whilst loading"); then
    eval "$(xdotool getwindowgeometry --shell "$box")"
    [ -n "${CABSIM_E2E_MESSAGE_SCREENSHOT:-}" ] && import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$CABSIM_E2E_MESSAGE_SCREENSHOT"
    check "the message box closes with its button" close_message_box "Error whilst loading"
    park_mouse
fi
check "quit through File > Quit" quit_by_menu
"${tools[@]}" settings "$(settings_path "$home3")" > "$work/settings3.txt" 2>&1
check "settings: the processor kept its state (77 parameters stored)" \
    test "$(grep -c '^filterState\.' "$work/settings3.txt")" = 77

# ================================================================================
echo "--- the renderer, started by its bare name from PATH elsewhere"
if (cd "$elsewhere" && PATH="$bin_dir:$PATH" Speaker_QuillamoreCabs-render ir --rate 48000 "$work/cab-ir.wav") \
        > "$work/render.log" 2>&1; then
    pass "the renderer finds the IR library beside it"
else
    fail "the renderer finds the IR library beside it"; cat "$work/render.log"
fi

# ================================================================================
echo "--- run 4: a WAV take given as the state file"
home4="$work/home4"
mkdir -p "$home4"
take="$work/states/take.wav"
python3 - "$take" << 'PY'
import random, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    random.seed(4)
    w.writeframes(b"".join(struct.pack("<h", random.randint(-8000, 8000)) for _ in range(2 * 24000)))
PY
cp "$take" "$work/take-copy.wav"
log4="$work/run4.log"
park_mouse
start_app "$home4" "$log4" "$take"

check "main window appears" wait_for 30 find_window "$title"
check "command line: \"Error whilst loading\" is shown" wait_for 10 find_window "Error whilst loading"
check "command line: the message box closes with its button" close_message_box "Error whilst loading"
park_mouse

# save_asks_for_a_file: "Save current state" opens the chooser (there is no
# current file to write), which Escape closes.
save_asks_for_a_file() {
    local win
    win=$(main_window) || return 1
    file_menu_item "$win" 2 || return 1
    wait_for 10 find_window "Save current state" || return 1
    xdotool key Escape
    wait_for 10 sh -c "! xdotool search --name '^Save current state\$' | grep -q ."
}

check "command line: \"Save current state\" asks for a file" save_asks_for_a_file
check "command line: the take is unchanged" cmp -s "$take" "$work/take-copy.wav"

if win=$(main_window) && load_through_chooser "$win" "$take"; then
    pass "the take is chosen through \"Load a saved state...\""
    check "chooser: \"Error whilst loading\" is shown" wait_for 10 find_window "Error whilst loading"
    check "chooser: the message box closes with its button" close_message_box "Error whilst loading"
    park_mouse
    check "chooser: \"Save current state\" asks for a file" save_asks_for_a_file
else
    fail "the take is chosen through \"Load a saved state...\""
fi
check "chooser: the take is unchanged" cmp -s "$take" "$work/take-copy.wav"
check "quit through File > Quit" quit_by_menu

# ================================================================================
echo "--- run 5: a change, then kill -9"
home5="$work/home5"
write_jack_settings "$(settings_path "$home5")" 48000 256 40 30
log5="$work/run5.log"
park_mouse
start_app "$home5" "$log5"
check "main window appears" wait_for 30 find_window "$title"
if win=$(main_window); then
    click_control "$win" mic1_MD421_is_selected
    park_mouse
fi
# The settings take the change within 0.2 s and write it at most 0.25 s
# later (click_control returns 0.7 s after the click).
sleep 0.1
kill -9 "$app_pid" 2> /dev/null
wait "$app_pid" 2> /dev/null
app_pid=""
"${tools[@]}" settings "$(settings_path "$home5")" > "$work/settings5.txt" 2>&1
check "after kill -9: the change is in the settings file" grep -q '^filterState.mic1_MD421_is_selected=1$' "$work/settings5.txt"
check "after kill -9: the model it replaced is off" grep -q '^filterState.mic1_SM57_is_selected=0$' "$work/settings5.txt"

log5b="$work/run5b.log"
start_app "$home5" "$log5b"
check "restart: main window appears" wait_for 30 find_window "$title"
# An IR file of the user's for Mic 2, through the strip's "Load IR...".
mkdir -p "$work/my irs"
python3 - "$work/my irs/cab.wav" << 'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(20000 * math.exp(-i / 60.0) * math.cos(i / 3.0))) for i in range(2000)))
PY
if win=$(main_window) && click_control "$win" mic2_load && choose_in_chooser "Load an IR file for Mic 2" "$work/my irs/cab.wav"; then
    pass "restart: an IR file chosen through Mic 2's \"Load IR...\""
else
    fail "restart: an IR file chosen through Mic 2's \"Load IR...\""
fi
park_mouse
plays_own_file() { "${tools[@]}" settings "$(settings_path "$home5")" 2> /dev/null | grep -q '^filterState.mic2_uses_ir_file=1$'; }
wait_for 10 plays_own_file   # read, prepared and switched on (checked below)
check "quit through File > Quit" quit_by_menu
"${tools[@]}" settings "$(settings_path "$home5")" > "$work/settings5b.txt" 2>&1
check "restart: the change was kept" grep -q '^filterState.mic1_MD421_is_selected=1$' "$work/settings5b.txt"
check "restart: Mic 2 plays its own file" grep -q '^filterState.mic2_uses_ir_file=1$' "$work/settings5b.txt"
check "restart: the IR file's folder is remembered" \
    grep -q -F "val=\"$work/my irs\"" "$home5/.vuro-audio-plugins/Speaker_QuillamoreCabs-files.xml"

# ================================================================================
echo "--- run 6: the application alone, without its IR library"
lonely="$work/lonely"
mkdir -p "$lonely"
cp "$app" "$lonely/"
home6="$work/home6"
write_jack_settings "$(settings_path "$home6")" 48000 256 40 30
log6="$work/run6.log"
park_mouse
(cd "$elsewhere" && HOME="$home6" XDG_CONFIG_HOME="$home6/.config" exec "$lonely/$(basename "$app")") > "$log6" 2> "$log6.stderr" &
app_pid=$!
check "main window appears" wait_for 30 find_window "$title"
check "the device started" wait_for_log 20 "$log6" '^Sample Rate:\t\t48000$' "$app_pid"
check "the status line says that the IR library is missing" wait_for 5 status_shown
check "quit through File > Quit" quit_by_menu

# ================================================================================
echo "--- run 7: under a window manager, start and quit three times"
openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm_pid=$!
# openbox owns the screen once it has set its supporting-window property.
check "the window manager runs" wait_for 15 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
home7="$work/home7"
write_jack_settings "$(settings_path "$home7")" 48000 256 300 200
places=()
stored=()
# framed_and_still WIN: the manager has framed the window (its frame
# extents are set) and it has stayed where it is for 0.3 s.
framed_and_still() {
    local before after
    xprop -id "$1" _NET_FRAME_EXTENTS 2> /dev/null | grep -q '=' || return 1
    before=$(xdotool getwindowgeometry "$1" 2> /dev/null) || return 1
    sleep 0.3
    after=$(xdotool getwindowgeometry "$1" 2> /dev/null) || return 1
    [ "$before" = "$after" ]
}
for round in 1 2 3; do
    park_mouse
    start_app "$home7" "$work/run7-$round.log"
    if ! win=$(wait_for_window 30 "$title"); then
        fail "round $round: main window appears"; break
    fi
    wait_for 10 framed_and_still "$win" || echo "      (round $round: the window was not framed and still within 10 s)"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    places+=("$X,$Y")
    quit_by_menu || fail "round $round: quit through File > Quit"
    "${tools[@]}" settings "$(settings_path "$home7")" > "$work/settings7.txt" 2>&1
    stored+=("$(settings_value "$work/settings7.txt" windowX),$(settings_value "$work/settings7.txt" windowY)")
done
echo "window places: ${places[*]}; stored: ${stored[*]}"
check "the stored position stays where it was (300,200)" test "${stored[*]}" = "300,200 300,200 300,200"
check "the window comes back to the same place" test "${#places[@]}" = 3 -a "${places[0]}" = "${places[1]}" -a "${places[1]}" = "${places[2]}"
stop_pid "$wm_pid"; wm_pid=""

# ================================================================================
echo "--- run 8: a state file cut short, a folder, a name that is not UTF-8"
home8="$work/home8"
mkdir -p "$home8"
# Mic 1 off and a balance early in the document; mic 2's choices after the cut.
whole_state="$work/states/whole.state"
"${tools[@]}" write "$whole_state" mic1_is_activated=0 balance=0.75 \
    spkr1_SM57_V30_position=3 spkr1_SM7_V30_position=4 spkr1_MD421_V30_position=2 spkr1_AT4050_V30_position=1 \
    mic2_SM57_is_selected=0 mic2_MD421_is_selected=1 \
    spkr2_MD421_V30_is_selected=0 spkr2_MD421_G12T75_is_selected=1 spkr2_MD421_G12T75_position=1
# Cut inside the last child's end tag, after its "</": the framework's parser
# takes that as a whole document.
cut_state="$work/states/cut.state"
python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(d[:d.rindex(b"</spkr2_") + 2])' \
    "$whole_state" "$cut_state"
cp "$cut_state" "$work/cut-copy.state"
park_mouse
start_app "$home8" "$work/run8a.log" "$cut_state"
check "cut state: main window appears" wait_for 30 find_window "$title"
check "cut state: \"Error whilst loading\" is shown" wait_for 10 find_window "Error whilst loading"
check "cut state: the message box closes with its button" close_message_box "Error whilst loading"
park_mouse
check "cut state: \"Save current state\" asks for a file" save_asks_for_a_file
check "quit through File > Quit" quit_by_menu
check "cut state: the file is unchanged" cmp -s "$cut_state" "$work/cut-copy.state"
"${tools[@]}" settings "$(settings_path "$home8")" > "$work/settings8.txt" 2>&1
check "cut state: nothing of it was applied (mic 1 on, balance -0.5)" \
    sh -c "grep -q '^filterState.mic1_is_activated=1\$' '$work/settings8.txt' && grep -q '^filterState.balance=-0.5\$' '$work/settings8.txt'"

park_mouse
start_app "$home8" "$work/run8b.log" "$work/states"
check "a folder: main window appears" wait_for 30 find_window "$title"
check "a folder: \"Error whilst loading\" is shown" wait_for 10 find_window "Error whilst loading"
check "a folder: the message box closes with its button" close_message_box "Error whilst loading"
park_mouse
check "quit through File > Quit" quit_by_menu

# Overlong forms of "A": the framework's strings, built from them, wrote past
# their buffers.
park_mouse
start_app "$home8" "$work/run8c.log" "$(printf '\xc1\x81%.0s' $(seq 3000)).state"
check "not UTF-8: main window appears" wait_for 30 find_window "$title"
check "not UTF-8: \"Error whilst loading\" is shown" wait_for 10 find_window "Error whilst loading"
check "not UTF-8: standard error says so" grep -aq 'Argument 1 on the command line is not UTF-8 text and was left out' "$work/run8c.log.stderr"
check "not UTF-8: the message box closes with its button" close_message_box "Error whilst loading"
park_mouse
check "not UTF-8: quit through File > Quit, exit status 0" quit_by_menu

echo
if [ "$E2E_FAILURES" -ne 0 ]; then
    echo "$E2E_FAILURES check(s) failed; logs:"
    for f in "$work"/*.log "$work"/*.stderr; do echo "== $f"; tail -n 40 "$f"; done
    exit 1
fi
echo "all end-to-end checks passed"
exit 0
