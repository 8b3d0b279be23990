#!/usr/bin/env bash
# Soak run of the desktop application, on demand (not part of the tests):
#
#   scripts/soak.sh [BIN_DIR] [SECONDS]      (build/bin, 600)
#
# Starts a private JACK server on the dummy backend at 48000 Hz and 32
# samples per block (SOAK_RATE and SOAK_FRAMES choose others) and a private
# Xvfb display, runs the application on it
# (copied with its IR library into a work folder first, so that a rebuild
# cannot touch it), plays noise into it with a monitor client (the build's
# cabsim_soak_monitor in BIN_DIR, scripts/soak-monitor.c) and, for SECONDS,
# clicks random points of random controls of the editor (every button and
# slider of the layout table, read through the build's cabsim_editor_layout
# in BIN_DIR) and now and then loads a random saved state through File >
# Load a saved state.
# Every 15 s it saves the state (File > Save current state), works out from
# it whether a microphone should be heard, and compares with the output.
#
# Fails when the application dies, when the output holds a NaN or an
# infinity, or when the output is silent while a microphone is heard (on,
# not silenced by the other's Solo or by the balance) and noise goes in.
# Reports the server's xrun count, and every stretch of exactly silent output
# of 10 ms or more (the monitor's zero-runs.log) beside the click before it
# and what the application logged around it: its clip guard's silenced
# blocks, its silent output with sound in and the cause it names (an IR sum
# that is silent, a placeholder IR, a change fading in, none known), blocks
# played with a placeholder IR, its late audio cycles, the device's long
# waits between cycles and IR files not loaded (clicks.log and
# app-timed.log, both stamped in seconds since the epoch); the whole-block
# silences that start within 300 ms after a click, split into those the mix
# asked for and the rest; the processor's totals of those lines; IR files
# not loaded against the clicks on one-of-several buttons; and how often
# the 100 ms windows that end within 300 ms of a click held an xrun against
# the windows with no click in the 500 ms before their end (near and away
# from changes), and how many of either were all zero.
#
# SOAK_CONTROLS=PATTERN clicks only the controls whose parameter matches the
# extended regular expression (e.g. '(mic|spkr|poweramp)[12]_.*_is_selected'
# for the one-of-several buttons); SOAK_PAUSE=0 clicks without the pause of
# up to 90 ms between clicks. SOAK_LOAD=N runs N busy loops beside it. SOAK_PASSTHROUGH=1 runs the same
# server and monitor on JACK's pass-through client (jack_thru) instead of
# the application, with no clicks, and reports only its xruns: the
# backend's own spread, to compare with (scripts/soak-rounds.sh alternates
# the two). The work folder is kept on failure, or with SOAK_KEEP=1.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin_dir=$(cd "${1:-$root/build/bin}" && pwd)
seconds=${2:-600}
rate=${SOAK_RATE:-48000}
frames=${SOAK_FRAMES:-32}

E2E_PREFIX="soak: "
. "$root/scripts/e2e/common.sh" || exit 1
require_tools Xvfb jackd jack_lsp jack_thru xdotool python3 || exit 1
[ -x "$bin_dir/Speaker_QuillamoreCabs" ] || fatal "no application in $bin_dir"
E2E_LAYOUT=("$bin_dir/cabsim_editor_layout")
[ -x "${E2E_LAYOUT[0]}" ] || fatal "no layout tool in $bin_dir (cabsim_editor_layout)"
monitor=$bin_dir/cabsim_soak_monitor
[ -x "$monitor" ] || fatal "no monitor client in $bin_dir (cabsim_soak_monitor)"

work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-soak.XXXXXX")
app_pid="" jack_pid="" xvfb_pid="" monitor_pid="" load_pids=()
load=${SOAK_LOAD:-0}
passthrough=${SOAK_PASSTHROUGH:-0}

cleanup() {
    stop_pid "$monitor_pid"
    stop_pid "$app_pid"
    stop_pid "$xvfb_pid"
    stop_pid "$jack_pid"
    for pid in "${load_pids[@]}"; do stop_pid "$pid"; done
    if [ "$E2E_FAILURES" != 0 ] || [ "${SOAK_KEEP:-0}" = 1 ]; then
        echo "soak: work folder kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

tools=(python3 "$root/scripts/soak_tools.py")   # random states, the state check, the figures

# --- load on the other cores ---------------------------------------------------
# SOAK_LOAD busy loops, for as long as the run lasts.
for _ in $(seq "$load"); do
    sh -c 'while :; do :; done' &
    load_pids+=("$!")
done

if [ "$passthrough" = 1 ]; then
    # --- the pass-through round: the same server and monitor, no application --
    start_jack_dummy cabsim_soak "$rate" "$frames" "$work/jackd.log" || fatal "the JACK server did not start"
    jack_thru > "$work/thru.log" 2>&1 &
    app_pid=$!
    wait_for 15 sh -c "jack_lsp | grep -q '^jack_thru:output_2\$'" || fatal "no ports of the pass-through client"
    "$monitor" -p input output jack_thru "$work/monitor.log" "$work/zero-runs.log" > "$work/monitor.out" 2> "$work/monitor.stderr" &
    monitor_pid=$!
    echo "soak: pass-through client at $rate Hz / $frames, $load busy loops, $seconds s"
    SECONDS=0
    while [ "$SECONDS" -lt "$seconds" ]; do
        kill -0 "$app_pid" 2> /dev/null || { fail "the pass-through client died"; break; }
        sleep 1
    done
    stop_pid "$monitor_pid"; monitor_pid=""
    xruns=$(tail -n 1 "$work/monitor.log" | cut -d' ' -f4)
    echo "soak: pass-through: $(cat "$work/monitor.out"); xruns ${xruns:-0}"
    [ "$E2E_FAILURES" = 0 ] && { echo "soak: passed"; exit 0; }
    echo "soak: failed"
    exit 1
fi

# --- the application, copied --------------------------------------------------
mkdir -p "$work/app" "$work/home/.vuro-audio-plugins" "$work/states"
cp "$bin_dir/Speaker_QuillamoreCabs" "$work/app/"
cp -r "$bin_dir/IRs_QuillamoreCabs" "$work/app/"
layout controls | grep -E -- "${SOAK_CONTROLS:-.}" > "$work/controls.txt" || fatal "cannot read the editor's layout, or no control matches SOAK_CONTROLS"
mapfile -t controls < "$work/controls.txt"
echo "soak: ${#controls[@]} controls"
for i in 1 2 3 4 5 6; do "${tools[@]}" random_state "$work/states/saved-$i.state" "$i"; done
current="$work/states/start.state"
"${tools[@]}" random_state "$current" 0

write_jack_settings "$work/home/.vuro-audio-plugins/Speaker_QuillamoreCabs.xml" "$rate" "$frames" 20 20

# --- JACK and the display ---------------------------------------------------------
start_jack_dummy cabsim_soak "$rate" "$frames" "$work/jackd.log" || fatal "the JACK server did not start"
start_xvfb "$work" || fatal "Xvfb did not start"

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$work/app/Speaker_QuillamoreCabs" "$current" \
    > >(tee "$work/app.log" | python3 -u -c '
import sys, time
for line in sys.stdin:
    sys.stdout.write("%.4f %s" % (time.time(), line)); sys.stdout.flush()' > "$work/app-timed.log") \
    2> "$work/app.stderr" &
app_pid=$!

title='Speaker_QuillamoreCabs v[0-9.]+'
win=$(wait_for_window 30 "$title") || fatal "no main window"
wait_for 30 sh -c "jack_lsp | grep -v '^system:' | grep -q ':out_2\$'" || fatal "no JACK ports of the application"
client=$(jack_lsp | sed -n 's/^\(.*\):out_2$/\1/p' | grep -v '^system$' | head -n 1)
grep -q -P "^samplesPerBlock:\t$frames\$" "$work/app.log" || echo "soak: note: the log does not show $frames samples per block"

monitor_start=$EPOCHREALTIME   # the monitor's windows count from about here
"$monitor" "$client" "$work/monitor.log" "$work/zero-runs.log" > "$work/monitor.out" 2> "$work/monitor.stderr" &
monitor_pid=$!

eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y
top=$((wy + $(editor_top "$win")))   # the editor's top on the screen
echo "soak: app client $client at $rate Hz / $frames, window at $wx,$wy (editor from y $top), display $DISPLAY, $seconds s"

alive() { kill -0 "$app_pid" 2> /dev/null; }

# menu_item N: clicks "File", then its Nth item (1: Load, 2: Save current state).
menu_item() { file_menu_item "$win" "$1"; }

loads=0 load_failures=0
load_state() {
    if load_through_chooser "$win" "$1"; then
        loads=$((loads + 1)); current=$1
    else
        load_failures=$((load_failures + 1))
    fi
}

checks=0 heard_checks=0 silent_failures=0
check_output() {
    menu_item 2 || return
    sleep 0.5
    local since peak expect
    since=$(tail -n 1 "$work/monitor.log" | cut -d' ' -f1)
    expect=$("${tools[@]}" heard "$current" 2> /dev/null) || { echo "soak: cannot read $current"; return; }
    sleep 1.5
    peak=$("${tools[@]}" peak_after "$work/monitor.log" "$since")
    checks=$((checks + 1))
    if [ "$expect" = 1 ]; then
        heard_checks=$((heard_checks + 1))
        if python3 -c "import sys; sys.exit(0 if float('$peak') < 1e-6 else 1)"; then
            silent_failures=$((silent_failures + 1))
            fail "silent output (peak $peak) while a microphone is heard ($current)"
            cp "$current" "$work/silent-$silent_failures.state"
        fi
    fi
}

clicks=0
SECONDS=0
next_check=15
RANDOM=42
while [ "$SECONDS" -lt "$seconds" ]; do
    alive || { fail "the application died"; break; }
    if [ "$SECONDS" -ge "$next_check" ]; then
        check_output
        next_check=$((SECONDS + 15))
    elif [ $((RANDOM % 40)) = 0 ]; then
        load_state "$work/states/saved-$((RANDOM % 6 + 1)).state"
    else
        read -r x y w h name <<< "${controls[$((RANDOM % ${#controls[@]}))]}"
        xdotool mousemove $((wx + x + RANDOM % w)) $((top + y + RANDOM % h)) click 1
        echo "$EPOCHREALTIME $name" >> "$work/clicks.log"
        clicks=$((clicks + 1))
        [ "${SOAK_PAUSE:-1}" = 0 ] || sleep 0.0$((RANDOM % 10))
    fi
done

alive || [ "$E2E_FAILURES" != 0 ] || fail "the application died"
stop_pid "$monitor_pid"; monitor_pid=""
summary=$(cat "$work/monitor.out")
nonfinite=$(awk '{ n += $3 } END { print n + 0 }' "$work/monitor.log")
windows=$(wc -l < "$work/monitor.log")
xruns=$(tail -n 1 "$work/monitor.log" | cut -d' ' -f4)
[ "$nonfinite" = 0 ] || fail "$nonfinite output samples were NaN or infinite"
silent_windows=$(awk '$2 < 1e-6 { n++ } END { print n + 0 }' "$work/monitor.log")

echo "soak: $SECONDS s, $clicks clicks, $loads state loads ($load_failures failed to open), $checks output checks ($heard_checks with a microphone heard, $silent_failures silent)"
echo "soak: monitor: $summary; $windows windows of 100 ms, $silent_windows silent, $nonfinite non-finite samples, xruns $xruns"
touch "$work/clicks.log" "$work/zero-runs.log"
echo "soak: IR files not loaded: $(grep -c "IR could not be loaded" "$work/app.log") in $("${tools[@]}" radio "$work/clicks.log") clicks on a model, speaker or power amp"
echo "soak: $("${tools[@]}" processor "$work/app-timed.log")"
echo "soak: $rate Hz, $frames frames: $("${tools[@]}" near_and_away "$work/monitor.log" "$work/clicks.log" "$monitor_start")"
"${tools[@]}" silences "$work/zero-runs.log" "$work/clicks.log" "$work/app-timed.log" "$rate"
if [ "$E2E_FAILURES" = 0 ]; then
    echo "soak: passed"
    exit 0
fi
echo "soak: failed"
exit 1
