#!/usr/bin/env python3
"""The helpers of scripts/soak.sh: random states, the state check and the
figures of a run, written independently of the program.

  soak_tools.py random_state PATH SEED
  soak_tools.py heard STATE
  soak_tools.py near_and_away MONITOR_LOG CLICKS_LOG MONITOR_START
  soak_tools.py silences ZERO_LOG CLICKS_LOG APP_LOG RATE
  soak_tools.py processor APP_LOG
  soak_tools.py radio CLICKS_LOG
  soak_tools.py peak_after MONITOR_LOG SECONDS

State files are written and read by state_tools.py (scripts/e2e/).
"""
import bisect
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import state_tools  # noqa: E402

MODELS = ["SM57", "SM58", "SM7", "i5", "MD421", "MD21", "AT4050"]

# The application's log lines that say why output may be silent.
CAUSES = ("Clip guard", "Output silent", "Placeholder IR", "Audio cycle late", "Audio device called back",
          "IR could not be loaded")

# A silence after a click that the mix asked for: the processor says its IR
# sum is silent (a microphone switched off, Solo, the balance) and names no
# placeholder in it.
SILENT_MIX = re.compile(r"^Output silent for .* with sound in: the IR sum is silent$")

# The editor's one-of-several buttons: a microphone's model, speaker and
# power amp.
RADIO = re.compile(r"^(mic|spkr|poweramp)[12]_\w+_is_selected$")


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
    with open(path, "wb") as f:
        f.write(state_tools.encode_state(values))


def heard(path):
    """1 when the saved state lets a microphone be heard (the engine's mix:
    a microphone counts when its flag is exactly 1, a soloed active one
    silences the other, the balance scales them by |b-1|/2 and |b+1|/2)."""
    v = {}
    with open(path, "rb") as f:
        for k, x in state_tools.decode_state(f.read()):
            try:
                v[k.lower()] = float(x)
            except ValueError:
                pass   # a child that holds no value (the A/B slots, an own IR file)
    active = [v.get("mic1_is_activated", 0) == 1, v.get("mic2_is_activated", 0) == 1]
    gain = [active[0], active[1]]
    if active[0] and v.get("solo1_is_selected", 0) != 0:
        gain[1] = False
    elif active[1] and v.get("solo2_is_selected", 0) != 0:
        gain[0] = False
    b = v.get("balance", 0)
    level = [abs((b - 1) / 2) if gain[0] else 0, abs((b + 1) / 2) if gain[1] else 0]
    print(1 if max(level) > 1e-3 else 0)


def read_lines(app_log):
    """The application's lines that name a cause, as (seconds, text)."""
    lines = []
    with open(app_log, errors="replace") as f:
        for line in f:
            stamp, _, text = line.partition(" ")
            if any(c in text for c in CAUSES):
                lines.append((float(stamp), text.strip()))
    return lines


def silences(zero_log, clicks_log, app_log, rate):
    """The exact silences of 10 ms or more, longest first (at most 10; whole
    blocks first, the kind that no mix makes), each with the click before it
    and the application's lines that name a cause from 50 ms before it to
    300 ms after its end; then every whole-block silence of 1 ms or more
    that starts within 300 ms of a click, by what the processor said of it."""
    rate = float(rate)
    with open(zero_log) as f:
        all_runs = [(float(a), int(b), c == "1") for a, b, c in (l.split() for l in f if l.strip())]
    with open(clicks_log) as f:
        clicks = [(float(l.split()[0]), l.split()[1]) for l in f if l.strip()]
    lines = read_lines(app_log)
    click_times = [c[0] for c in clicks]

    def click_before(start):
        i = bisect.bisect_right(click_times, start)
        return clicks[i - 1] if i > 0 else None

    def causes_of(start, length):
        end = start + length / rate
        return sorted(set(t for s, t in lines if start - 0.05 <= s <= end + 0.3))

    runs = [r for r in all_runs if r[1] >= rate / 100]
    print("soak: %d exact silences of 10 ms or more, %d of them whole blocks"
          % (len(runs), sum(1 for r in runs if r[2])))
    for start, length, aligned in sorted(runs, key=lambda r: (not r[2], -r[1]))[:10]:
        before = click_before(start)
        click = "%s %.0f ms before" % (before[1], 1000 * (start - before[0])) if before else "no click before"
        causes = causes_of(start, length)
        print("soak:   %d frames (%.1f ms%s) from %.3f; click: %s; logged: %s"
              % (length, 1000 * length / rate, ", whole blocks" if aligned else "", start, click,
                 "; ".join(causes) if causes else "nothing"))

    mix = named = unnamed = 0
    longest_unnamed = 0
    for start, length, aligned in all_runs:
        before = click_before(start)
        if not aligned or before is None or start - before[0] > 0.3:
            continue
        causes = causes_of(start, length)
        if any(SILENT_MIX.match(c) for c in causes):
            mix += 1
        elif causes:
            named += 1
        else:
            unnamed += 1
            longest_unnamed = max(longest_unnamed, length)
    print("soak: whole-block silences within 300 ms after a click: %d the mix asked for (the IR sum silent), "
          "%d with another cause logged, %d with nothing logged (longest %d frames)"
          % (mix, named, unnamed, longest_unnamed))

    for cause in CAUSES:
        print("soak: log lines '%s': %d" % (cause, sum(1 for _, t in lines if t.startswith(cause))))


def processor(app_log):
    """The processor's own counts from its log lines: blocks its clip guard
    silenced, silent blocks with sound in by cause, blocks played with a
    placeholder IR."""
    guard = placeholder = 0
    silent = {}
    for _, text in read_lines(app_log):
        m = re.match(r"Clip guard silenced (\d+) blocks", text)
        if m:
            guard += int(m.group(1))
        m = re.match(r"Output silent for (\d+) blocks .* with sound in: (.*)$", text)
        if m:
            silent[m.group(2)] = silent.get(m.group(2), 0) + int(m.group(1))
        m = re.match(r"Placeholder IR played for (\d+) blocks", text)
        if m:
            placeholder += int(m.group(1))
    print("processor: %d blocks silenced by the clip guard, %d played with a placeholder IR; silent with sound in: %s"
          % (guard, placeholder, ", ".join("%d (%s)" % (n, c) for c, n in sorted(silent.items())) or "none"))


def radio(clicks_log):
    """How many clicks fell on a one-of-several button."""
    with open(clicks_log) as f:
        print(sum(1 for l in f if len(l.split()) > 1 and RADIO.match(l.split()[1])))


def near_and_away(log, clicks_log, monitor_start):
    """Windows near a click (ending within 0.3 s after one) and away from
    clicks (none in the 0.5 s before the window's end): how many, how many
    of them saw an xrun, and how many were all zero. The monitor's windows
    count from its start, the clicks from the epoch."""
    with open(clicks_log) as f:
        times = sorted(float(l.split()[0]) - float(monitor_start) for l in f if l.strip())
    near = [0, 0, 0]
    away = [0, 0, 0]
    before = 0
    with open(log) as f:
        rows = [l.split() for l in f if l.strip()]
    for row in rows:
        t, peak, xruns = float(row[0]), float(row[1]), int(row[3])
        i = bisect.bisect_right(times, t)
        since = t - times[i - 1] if i > 0 else 1e9
        kind = near if since <= 0.3 else away if since > 0.5 else None
        if kind is not None:
            kind[0] += 1
            kind[1] += xruns > before
            kind[2] += peak == 0.0
        before = xruns

    def share(k):
        return k[1] / k[0] if k[0] else 0.0

    print("near changes: %d windows, %d with an xrun (%.3f a window), %d all zero; "
          "away: %d windows, %d with an xrun (%.3f a window), %d all zero"
          % (near[0], near[1], share(near), near[2], away[0], away[1], share(away), away[2]))


def peak_after(log, since):
    """The largest output peak of the monitor's windows after `since`."""
    with open(log) as f:
        peaks = [float(l.split()[1]) for l in f if float(l.split()[0]) > float(since)]
    print(max(peaks) if peaks else -1)


if __name__ == "__main__":
    globals()[sys.argv[1]](*sys.argv[2:])
