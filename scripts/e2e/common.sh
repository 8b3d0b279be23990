# Helpers shared by the end-to-end scripts (sourced, not run):
# scripts/e2e/standalone_e2e.sh, scripts/windows/app-e2e.sh, scripts/soak.sh,
# tests/plugin/lv2_hosts.sh; scripts/test-windows.sh takes its display from
# start_xvfb.

# --- arguments ------------------------------------------------------------------
# folder_and_probe NAMES "$@": the two arguments of a script that ctest runs,
# a folder (NAMES says which) and the JACK probe; sets E2E_FOLDER (absolute)
# and E2E_PROBE, or prints the usage and exits 2.
folder_and_probe() {
    local names=$1; shift
    if [ $# -ne 2 ] || [ ! -d "$1" ]; then
        echo "usage: $0 $names" >&2
        exit 2
    fi
    E2E_FOLDER=$(cd "$1" && pwd)
    E2E_PROBE=$2
}

# --- reporting ------------------------------------------------------------------
# Every line starts with E2E_PREFIX (e.g. "soak: "; empty by default).
# E2E_FAILURES counts the failed checks; a script ends with status 1 when it
# is not 0. `fatal` is for a failure after which nothing else can be checked.
E2E_PREFIX=${E2E_PREFIX:-}
E2E_FAILURES=0

pass() { echo "${E2E_PREFIX}ok:   $*"; }
fail() { echo "${E2E_PREFIX}FAIL: $*"; E2E_FAILURES=$((E2E_FAILURES + 1)); }

# fatal WHAT: fails, runs the script's e2e_on_fatal when it defines one (to
# show a log), and exits with status 1. Not from inside $(...).
fatal() {
    fail "$@"
    if declare -F e2e_on_fatal > /dev/null; then e2e_on_fatal; fi
    exit 1
}

# check WHAT COMMAND...: passes when the command succeeds, fails otherwise.
check() {
    local what=$1; shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# require_tools TOOL...: fails for each tool that is not installed and returns
# 1 if any is missing. Every tool these scripts use comes with
# scripts/install-deps.sh, so a missing one is a failure, never a reason to
# skip.
require_tools() {
    local missing=0 tool
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null; then
            fail "$tool is not installed (scripts/install-deps.sh installs it)"
            missing=1
        fi
    done
    return "$missing"
}

# --- processes ------------------------------------------------------------------
# stop_pid PID: ends a process politely, then for good after 5 s; an empty
# PID or one already gone is fine.
stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    if kill -0 "$pid" 2> /dev/null; then
        kill "$pid" 2> /dev/null
        for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2> /dev/null
    fi
    wait "$pid" 2> /dev/null
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# returns 1 if it has not within SECONDS.
wait_for() {
    local limit=$1; shift
    for _ in $(seq $((limit * 10))); do
        "$@" > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# wait_for_log SECONDS FILE PATTERN [PID]: waits until a line of FILE matches
# the Perl regular expression PATTERN; returns 1 after SECONDS, or as soon as
# PID (when given) has ended without writing it.
wait_for_log() {
    local limit=$1 file=$2 pattern=$3 pid=${4:-}
    for _ in $(seq $((limit * 10))); do
        grep -aqP -- "$pattern" "$file" 2> /dev/null && return 0
        if [ -n "$pid" ] && ! kill -0 "$pid" 2> /dev/null; then
            grep -aqP -- "$pattern" "$file" 2> /dev/null
            return
        fi
        sleep 0.1
    done
    return 1
}

# wait_for_exit SECONDS PID: waits for PID, a child of this shell, to end and
# returns its exit status; 124 when it still runs after SECONDS.
wait_for_exit() {
    local limit=$1 pid=$2
    for _ in $(seq $((limit * 10))); do
        kill -0 "$pid" 2> /dev/null || { wait "$pid"; return; }
        sleep 0.1
    done
    return 124
}

# --- private servers -------------------------------------------------------------
# own_jack_registry "$@" (at a script's start, before anything else runs):
# runs the script again in a mount namespace of its own whose /dev/shm is an
# empty tmpfs. JACK 2 keeps its server registry, sockets and semaphores in
# /dev/shm, and that registry, one for all of a user's servers, holds 8 at a
# time: with other runs' servers up (parallel ctest jobs, another checkout's
# suite) jackd says "Too many servers already active" and a client cannot
# attach. The namespace is the user's own (unshare --user --map-root-user)
# unless the script runs as root. Where namespaces are not permitted the
# script goes on in the shared /dev/shm.
own_jack_registry() {
    [ "${CABSIM_OWN_SHM:-0}" = 1 ] && return 0
    command -v unshare > /dev/null || return 0
    local as=(--mount)
    [ "$(id -u)" = 0 ] || as=(--user --map-root-user --mount)
    local mount='mount -t tmpfs -o mode=1777 cabsim-shm /dev/shm'
    unshare "${as[@]}" sh -c "$mount" 2> /dev/null || return 0
    exec unshare "${as[@]}" env CABSIM_OWN_SHM=1 sh -c "$mount && exec \"\$0\" \"\$@\"" "$0" "$@"
}

# start_jack_dummy NAME RATE FRAMES LOG: a JACK server of this run alone on
# the dummy backend; exports JACK_DEFAULT_SERVER (NAME made unique) for the
# clients started after it and sets jack_pid. Returns 1, showing its log,
# when it does not answer within 15 s.
start_jack_dummy() {
    local name=$1 rate=$2 frames=$3 log=$4
    export JACK_DEFAULT_SERVER="${name}_$$_$RANDOM"
    export JACK_NO_AUDIO_RESERVATION=1
    export JACK_NO_START_SERVER=1   # the tools must not start a server of their own
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p "$frames" > "$log" 2>&1 &
    jack_pid=$!
    wait_for 15 jack_lsp && return 0
    cat "$log"
    return 1
}

# start_xvfb FOLDER: an X display of this run alone, 1280 x 1024; exports
# DISPLAY and sets xvfb_pid. Returns 1, showing its log, when it does not
# start within 15 s. -noreset: by default the server starts over each time
# its last client leaves, and a client that connects just then (the window
# manager after the application has quit) is turned away.
start_xvfb() {
    local folder=$1
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$folder/display" > "$folder/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if ! wait_for 15 test -s "$folder/display"; then
        cat "$folder/xvfb.log"
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$folder/display")"
}

# write_jack_settings FILE RATE FRAMES X Y: an application settings file
# (the framework's properties XML) that names the JACK device, its rate and
# block size, and places the window at (X, Y).
write_jack_settings() {
    mkdir -p "$(dirname "$1")"
    cat > "$1" << XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="$2.0" audioDeviceBufferSize="$3"/>
  </VALUE>
  <VALUE name="windowX" val="$4"/>
  <VALUE name="windowY" val="$5"/>
</PROPERTIES>
XML
}

# finish_run FOLDER PID...: stops the processes in the order given, then
# removes FOLDER, or keeps it and says where with CABSIM_E2E_KEEP=1 (for a
# script's EXIT trap).
finish_run() {
    local folder=$1 pid; shift
    for pid in "$@"; do stop_pid "$pid"; done
    if [ "${CABSIM_E2E_KEEP:-0}" = 1 ]; then
        echo "work folder kept: $folder"
    else
        rm -rf "$folder"
    fi
}

# --- windows ------------------------------------------------------------------------
# status_line_shown WIN FOLDER: true when the editor's status line (the strip
# above the Mic buttons, drawn in amber only when there is something to say)
# shows in the window WIN; the picture taken goes into FOLDER.
status_line_shown() {
    local win=$1 folder=$2 top fraction
    top=$(editor_top "$win") || return 1
    import -window "$win" -crop "592x26+4+$((top + 2))" +repage "$folder/status.png" 2> /dev/null || return 1
    fraction=$(convert "$folder/status.png" -fx '(r > 0.8 && g > 0.5 && b < 0.45) ? 1 : 0' -format '%[fx:mean]' info:)
    awk -v f="$fraction" 'BEGIN { exit !(f > 0.002) }'
}

# find_window NAME: the id of the first visible window whose whole name
# matches the extended regular expression NAME; status 1 when there is none.
find_window() {
    xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1 | grep .
}

# wait_for_window SECONDS NAME: waits for find_window NAME and prints the id.
wait_for_window() {
    local limit=$1 name=$2 id
    for _ in $(seq $((limit * 10))); do
        id=$(find_window "$name") && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# click_in WINDOW X Y: clicks at (X, Y) in the window's own pixels, after
# resting the mouse there, and gives the click time to act.
click_in() {
    xdotool mousemove --window "$1" "$2" "$3" sleep 0.3 click 1
    sleep 0.7
}

# --- the application's window -----------------------------------------------------
# Positions in the editor come from its layout table: E2E_LAYOUT holds the
# command that runs the build's cabsim_editor_layout
# (scripts/e2e/editor_layout.cpp); a Windows build runs it under Wine.
E2E_LAYOUT=()

# layout ARGS...: cabsim_editor_layout's answer, without the "\r" of Windows.
layout() { "${E2E_LAYOUT[@]}" "$@" | tr -d '\r'; }

# editor_top WINDOW: the height of the window's menu bar, which is where the
# editor starts: the editor fills the rest of the window below it.
editor_top() {
    local WINDOW X Y WIDTH HEIGHT SCREEN size
    eval "$(xdotool getwindowgeometry --shell "$1")" || return 1
    size=$(layout size) || return 1
    echo $((HEIGHT - ${size#* }))
}

# click_control WINDOW PARAMETER: clicks the middle of the editor's control
# that writes PARAMETER.
click_control() {
    local top x y
    top=$(editor_top "$1") || return 1
    read -r x y < <(layout centre "$2")
    [ -n "$y" ] || return 1
    click_in "$1" "$x" $((top + y))
}

# The framework's menus (fixed by its look and feel, not by this program):
# a menu-bar name starts at the bar's left edge and "File", the first, is
# more than 20 pixels wide; a popup menu has a 2-pixel border and 22-pixel
# items, so item N (from 1, with no separator above it) is centred
# 13 + 22 (N - 1) pixels below its top, its last item 15 pixels above its
# bottom, and a point 30 pixels from its left edge is inside every item.
first_menu_name_x=20

# open_first_menu WINDOW: clicks "File" in the window's menu bar; prints the
# id of the popup menu ("menu") once it shows, or returns 1 after 10 s.
open_first_menu() {
    local top
    top=$(editor_top "$1") || return 1
    xdotool mousemove --window "$1" "$first_menu_name_x" $((top / 2)) click 1
    wait_for_window 10 menu
}

# close_menus WINDOW: a click on an empty spot of the menu bar (its middle:
# the names sit at its left end) closes a menu left open.
close_menus() {
    local WINDOW X Y WIDTH HEIGHT SCREEN top
    eval "$(xdotool getwindowgeometry --shell "$1")"
    top=$(editor_top "$1") || return 1
    click_in "$1" $((WIDTH / 2)) $((top / 2))
}

# click_menu_item MENU N: clicks item N of the open popup menu MENU (N =
# last: its last item). A menu ignores clicks in its first 250 ms and
# triggers the item under the mouse once it is highlighted, so the mouse
# rests on the item before the click.
click_menu_item() {
    local WINDOW X Y WIDTH HEIGHT SCREEN y
    eval "$(xdotool getwindowgeometry --shell "$1")"
    if [ "$2" = last ]; then y=$((HEIGHT - 15)); else y=$((13 + 22 * ($2 - 1))); fi
    sleep 0.5
    xdotool mousemove --window "$1" 30 "$y"
    sleep 0.5
    xdotool click 1
}

# file_menu_item WINDOW N: opens "File" in the window's menu bar and clicks
# its item N; returns 1 (closing what opened) when the menu did not show.
file_menu_item() {
    local menu
    menu=$(open_first_menu "$1") || { xdotool key Escape; return 1; }
    click_menu_item "$menu" "$2"
}

# load_through_chooser WINDOW FILE: File > "Load a saved state...", then
# FILE chosen in the chooser (choose_in_chooser); returns 1 when the chooser
# did not show or did not close.
load_through_chooser() {
    file_menu_item "$1" 1 || return 1
    choose_in_chooser "Load a saved state" "$2"
}

# choose_in_chooser TITLE FILE: FILE typed into the "file:" box of the
# framework's chooser titled TITLE, then "Open"; returns 1 when the chooser
# did not show or did not close.
choose_in_chooser() {
    local title=$1 file=$2 dialog WINDOW X Y WIDTH HEIGHT SCREEN
    wait_for 5 sh -c "xdotool search --name '^$title\$' | grep -q ." || return 1
    dialog=$(xdotool search --name "^$title\$" | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    # The "file:" box, then the "Open" button.
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 63)) click 1
    sleep 0.2
    xdotool key ctrl+a
    xdotool type --delay 2 "$file"
    xdotool key Return
    sleep 0.3
    xdotool mousemove $((X + WIDTH - 56)) $((Y + HEIGHT - 24)) click 1
    if wait_for 5 sh -c "! xdotool search --name '^$title\$' | grep -q ."; then
        return 0
    fi
    xdotool key Escape
    return 1
}

# close_message_box TITLE: clicks the one button of the message box titled
# TITLE (the framework's box: at the bottom, in the middle, 25 pixels above
# its bottom edge); returns 1 when there is no such box or it stays open.
close_message_box() {
    local box WINDOW X Y WIDTH HEIGHT SCREEN
    box=$(find_window "$1") || return 1
    eval "$(xdotool getwindowgeometry --shell "$box")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 25))
    sleep 0.3
    xdotool click 1
    wait_for 10 sh -c "! xdotool search --name '^$1\$' | grep -q ."
}
