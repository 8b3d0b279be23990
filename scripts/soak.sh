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
# blocks, its late audio cycles, the device's long waits between cycles and
# IR files not loaded (clicks.log and app-timed.log, both stamped in seconds
# since the epoch); and how often the 100 ms windows that end within 300 ms
# of a click held an xrun against the windows with no click in the 500 ms
# before their end (near and away from changes), and how many of either were
# all zero. The work folder is kept on failure, or with SOAK_KEEP=1.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin_dir=$(cd "${1:-$root/build/bin}" && pwd)
seconds=${2:-600}
rate=${SOAK_RATE:-48000}
frames=${SOAK_FRAMES:-32}

E2E_PREFIX="soak: "
. "$root/scripts/e2e/common.sh" || exit 1
require_tools Xvfb jackd jack_lsp xdotool python3 || exit 1
[ -x "$bin_dir/Speaker_QuillamoreCabs" ] || fatal "no application in $bin_dir"
E2E_LAYOUT=("$bin_dir/cabsim_editor_layout")
[ -x "${E2E_LAYOUT[0]}" ] || fatal "no layout tool in $bin_dir (cabsim_editor_layout)"
monitor=$bin_dir/cabsim_soak_monitor
[ -x "$monitor" ] || fatal "no monitor client in $bin_dir (cabsim_soak_monitor)"

work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-soak.XXXXXX")
app_pid="" jack_pid="" xvfb_pid="" monitor_pid=""

cleanup() {
    stop_pid "$monitor_pid"
    stop_pid "$app_pid"
    stop_pid "$xvfb_pid"
    stop_pid "$jack_pid"
    if [ "$E2E_FAILURES" != 0 ] || [ "${SOAK_KEEP:-0}" = 1 ]; then
        echo "soak: work folder kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# --- helpers in Python: random states, the state check ---------------------------
cat > "$work/tools.py" << 'PY'
import random, re, struct, sys

MODELS = ["SM57", "SM58", "SM7", "i5", "MD421", "MD21", "AT4050"]

def random_state(path, seed):
    """A state of valid choices: a model (V30 speaker, first position) and a
    power amp for each microphone, on/off, solo, balance, eco mode."""
    r = random.Random(seed)
    values = []
    for mic in (1, 2):
        model = r.choice(MODELS)
        values += [("mic%d_%s_is_selected" % (mic, m), int(m == model)) for m in MODELS]
        values += [("spkr%d_%s_V30_is_selected" % (mic, model), 1), ("spkr%d_%s_V30_position" % (mic, model), 0)]
        if model != "SM58":
            values += [("spkr%d_%s_G12T75_is_selected" % (mic, model), 0)]
        tube = r.random() < 0.5
        values += [("poweramp%d_tube_is_selected" % mic, int(tube)), ("poweramp%d_transistor_is_selected" % mic, int(not tube))]
        values += [("mic%d_is_activated" % mic, int(r.random() < 0.8)), ("solo%d_is_selected" % mic, int(r.random() < 0.2))]
    values += [("balance", r.choice([-1, -0.5, 0, 0.3, 1])), ("eco_mode", int(r.random() < 0.3))]
    text = ("<Root>" + "".join("<%s>%s</%s>" % (k, v, k) for k, v in values) + "</Root>").encode()
    open(path, "wb").write(struct.pack("<II", 0x21324356, len(text) + 1) + text + b"\0")

def heard(path):
    """1 when the saved state lets a microphone be heard (the engine's mix:
    a microphone counts when its flag is exactly 1, a soloed active one
    silences the other, the balance scales them by |b-1|/2 and |b+1|/2)."""
    block = open(path, "rb").read()
    length = struct.unpack_from("<I", block, 4)[0]
    text = block[8:8 + length].rstrip(b"\0").decode()
    v = {k.lower(): float(x) for k, x in re.findall(r"<(\w+)>([^<]*)</", text)}
    active = [v.get("mic1_is_activated", 0) == 1, v.get("mic2_is_activated", 0) == 1]
    gain = [active[0], active[1]]
    if active[0] and v.get("solo1_is_selected", 0) != 0: gain[1] = False
    elif active[1] and v.get("solo2_is_selected", 0) != 0: gain[0] = False
    b = v.get("balance", 0)
    level = [abs((b - 1) / 2) if gain[0] else 0, abs((b + 1) / 2) if gain[1] else 0]
    print(1 if max(level) > 1e-3 else 0)

CAUSES = ("Clip guard", "Audio cycle late", "Audio device called back", "IR could not be loaded")

def silences(zero_log, clicks_log, app_log, rate):
    """The exact silences of 10 ms or more, longest first (at most 10; whole
    blocks first, the kind that no mix makes), each with the click before it
    and the application's lines that name a cause from 50 ms before it to
    300 ms after its end."""
    rate = float(rate)
    runs = [(float(a), int(b), c == "1") for a, b, c in (l.split() for l in open(zero_log) if l.strip())]
    runs = [r for r in runs if r[1] >= rate / 100]
    clicks = [(float(l.split()[0]), l.split()[1]) for l in open(clicks_log) if l.strip()]
    lines = []
    for l in open(app_log, errors="replace"):
        stamp, _, text = l.partition(" ")
        if any(c in text for c in CAUSES):
            lines.append((float(stamp), text.strip()))
    print("soak: %d exact silences of 10 ms or more, %d of them whole blocks"
          % (len(runs), sum(1 for r in runs if r[2])))
    for start, length, aligned in sorted(runs, key=lambda r: (not r[2], -r[1]))[:10]:
        end = start + length / rate
        before = [c for c in clicks if c[0] <= start]
        click = "%s %.0f ms before" % (before[-1][1], 1000 * (start - before[-1][0])) if before else "no click before"
        causes = sorted(set(t for s, t in lines if start - 0.05 <= s <= end + 0.3))
        print("soak:   %d frames (%.1f ms%s) from %.3f; click: %s; logged: %s"
              % (length, 1000 * length / rate, ", whole blocks" if aligned else "", start, click,
                 "; ".join(causes) if causes else "nothing"))
    for cause in CAUSES:
        print("soak: log lines '%s': %d" % (cause, sum(1 for _, t in lines if t.startswith(cause))))

def near_and_away(log, clicks_log, monitor_start):
    """Windows near a click (ending within 0.3 s after one) and away from
    clicks (none in the 0.5 s before the window's end): how many, how many
    of them saw an xrun, and how many were all zero. The monitor's windows
    count from its start, the clicks from the epoch."""
    import bisect
    times = sorted(float(l.split()[0]) - float(monitor_start) for l in open(clicks_log) if l.strip())
    near = [0, 0, 0]; away = [0, 0, 0]; before = 0
    for row in (l.split() for l in open(log) if l.strip()):
        t, peak, xruns = float(row[0]), float(row[1]), int(row[3])
        i = bisect.bisect_right(times, t)
        since = t - times[i - 1] if i > 0 else 1e9
        kind = near if since <= 0.3 else away if since > 0.5 else None
        if kind is not None:
            kind[0] += 1; kind[1] += xruns > before; kind[2] += peak == 0.0
        before = xruns
    share = lambda k: k[1] / k[0] if k[0] else 0.0
    print("near changes: %d windows, %d with an xrun (%.3f a window), %d all zero; "
          "away: %d windows, %d with an xrun (%.3f a window), %d all zero"
          % (near[0], near[1], share(near), near[2], away[0], away[1], share(away), away[2]))

def peak_after(log, since):
    """The largest output peak of the monitor's windows after `since`."""
    peaks = [float(l.split()[1]) for l in open(log) if float(l.split()[0]) > float(since)]
    print(max(peaks) if peaks else -1)

globals()[sys.argv[1]](*sys.argv[2:])
PY
tools=(python3 "$work/tools.py")

# --- the application, copied --------------------------------------------------
mkdir -p "$work/app" "$work/home/.vuro-audio-plugins" "$work/states"
cp "$bin_dir/Speaker_QuillamoreCabs" "$work/app/"
cp -r "$bin_dir/IRs_QuillamoreCabs" "$work/app/"
layout controls > "$work/controls.txt" || fatal "cannot read the editor's layout"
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
        sleep 0.0$((RANDOM % 10))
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
grep -c "IR could not be loaded" "$work/app.log" | sed 's/^/soak: IR files not loaded: /'
touch "$work/clicks.log" "$work/zero-runs.log"
echo "soak: $rate Hz, $frames frames: $("${tools[@]}" near_and_away "$work/monitor.log" "$work/clicks.log" "$monitor_start")"
"${tools[@]}" silences "$work/zero-runs.log" "$work/clicks.log" "$work/app-timed.log" "$rate"
if [ "$E2E_FAILURES" = 0 ]; then
    echo "soak: passed"
    exit 0
fi
echo "soak: failed"
exit 1
