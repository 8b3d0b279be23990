#!/usr/bin/env bash
# End-to-end: the application finds its audio again when the JACK server goes
# and comes back. Run by ctest (tests/standalone/CMakeLists.txt) as
#
#   jack_restart_e2e.sh BIN_DIR PROBE
#
#   BIN_DIR  the folder of the built Speaker_QuillamoreCabs
#   PROBE    the cabsim_jack_probe JACK client
#
# On a private JACK server (dummy backend) and a private Xvfb display it
# starts the application, checks that sound comes out processed, kills the
# server (SIGKILL: no goodbye to the clients), checks the status line, starts
# a server of the same name again and checks that the application's ports
# come back within 10 s, that it says "Audio device reopened: system" in its
# log, that sound comes out processed again, and that the status line goes
# once the notice has been shown. Then it stops the server for good and
# checks that the application keeps running and quits normally.
#
# Exit status: 0 passed, 1 failed. A missing tool is a failure.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh" || exit 1
folder_and_probe "BIN_DIR PROBE" "$@"
bin_dir=$E2E_FOLDER
probe=$E2E_PROBE
app="$bin_dir/Speaker_QuillamoreCabs"
title='Speaker_QuillamoreCabs v[0-9]+[.][0-9]+[.][0-9]+'

require_tools Xvfb jackd jack_lsp xdotool import convert python3 || exit 1
[ -x "$app" ] || fatal "no application at $app"
[ -x "$probe" ] || fatal "no JACK probe at $probe"
E2E_LAYOUT=("$bin_dir/cabsim_editor_layout")
[ -x "${E2E_LAYOUT[0]}" ] || fatal "no layout tool at ${E2E_LAYOUT[0]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-jack-restart.XXXXXX")
app_pid="" jack_pid="" xvfb_pid=""

cleanup() { finish_run "$work" "$app_pid" "$xvfb_pid" "$jack_pid"; }
trap cleanup EXIT

home="$work/home"
write_jack_settings "$home/.vuro-audio-plugins/Speaker_QuillamoreCabs.xml" 48000 256 20 20

start_jack_dummy cabsim_restart 48000 256 "$work/jackd1.log" || fatal "the JACK server did not start"
server=$JACK_DEFAULT_SERVER
start_xvfb "$work" || fatal "Xvfb did not start"
echo "JACK server $server, display $DISPLAY"

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" > "$work/app.log" 2> "$work/app.stderr" &
app_pid=$!

app_ports() { jack_lsp 2> /dev/null | grep -c '^Speaker_QuillamoreCabs:'; }
ports_back() { [ "$(app_ports)" = 4 ]; }
sounds() { "$probe" Speaker_QuillamoreCabs 2 > "$work/probe.txt" 2>&1 || { cat "$work/probe.txt"; return 1; }; }
shown() { local win; win=$(find_window "$title") && status_line_shown "$win" "$work"; }
not_shown() { ! shown; }

check "main window appears" wait_for 30 find_window "$title"
check "the application's four JACK ports appear" wait_for 30 ports_back
check "sound comes out processed" sounds
check "no status line while all is well" not_shown

# --- the server goes ---------------------------------------------------------------
kill -KILL "$jack_pid"; wait "$jack_pid" 2> /dev/null; jack_pid=""
check "the status line says that the device is not running" wait_for 10 shown
sleep 4   # a few of the reopener's looks at a server that is not there
check "the application keeps running without its server" kill -0 "$app_pid"
check "no message box about it" test -z "$(xdotool search --name 'Audio|Error' 2> /dev/null)"

# --- it comes back, under the same name --------------------------------------------
jackd -n "$server" -d dummy -r 48000 -p 256 > "$work/jackd2.log" 2>&1 &
jack_pid=$!
wait_for 15 jack_lsp || fatal "the JACK server did not start again"
SECONDS=0
check "the application's ports come back within 10 s" wait_for 10 ports_back
echo "ports back after $SECONDS s"
check "the log says the device was reopened" wait_for_log 5 "$work/app.log" '^Audio device reopened: system$' "$app_pid"
check "the status line says so" shown
check "sound comes out processed again" sounds
check "the status line goes a few seconds later" wait_for 10 not_shown

# --- it goes for good: the application stays and quits as usual ---------------------
stop_pid "$jack_pid"; jack_pid=""
sleep 3
check "the application keeps running" kill -0 "$app_pid"
kill -TERM "$app_pid"
wait_for_exit 20 "$app_pid"; status=$?
app_pid=""
check "it quits on SIGTERM with status 0 (gave $status)" test "$status" = 0

if [ "$E2E_FAILURES" = 0 ]; then
    echo "jack restart end-to-end: passed"
    exit 0
fi
echo "jack restart end-to-end: $E2E_FAILURES failed"; cat "$work/app.stderr" | tail -20
exit 1
