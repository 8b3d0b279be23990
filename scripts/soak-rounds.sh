#!/usr/bin/env bash
# Rounds of scripts/soak.sh that alternate JACK's pass-through client and the
# application, on demand (not part of the tests):
#
#   scripts/soak-rounds.sh [BIN_DIR] [ROUNDS] [SECONDS]     (build/bin, 5, 60)
#
# Each round runs the pass-through client for SECONDS, then the application
# for SECONDS, each on a fresh private server at SOAK_RATE / SOAK_FRAMES
# with SOAK_LOAD busy loops (all passed on to soak.sh), so that both see the
# same machine. Prints one line a round and then a table: the pass-through
# client's xruns, the application's, its 100 ms windows near changes and
# away from them with how many saw an xrun, the whole-block silences after
# a click that the mix did not ask for, and IR files not loaded against the
# clicks on one-of-several buttons. The rounds' outputs are kept in
# SOAK_ROUNDS_DIR (default: a new folder under /tmp, named at the end).
# Exit status 1 when any round failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin_dir=${1:-$root/build/bin}
rounds=${2:-5}
seconds=${3:-60}
out=${SOAK_ROUNDS_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/cabsim-soak-rounds.XXXXXX")}
mkdir -p "$out"
status=0

echo "soak rounds: $rounds x $seconds s at ${SOAK_RATE:-48000} Hz / ${SOAK_FRAMES:-32}, ${SOAK_LOAD:-0} busy loops; outputs in $out"

for round in $(seq "$rounds"); do
    SOAK_PASSTHROUGH=1 "$root/scripts/soak.sh" "$bin_dir" "$seconds" > "$out/thru-$round.txt" 2>&1 || status=1
    SOAK_PASSTHROUGH=0 "$root/scripts/soak.sh" "$bin_dir" "$seconds" > "$out/app-$round.txt" 2>&1 || status=1
    grep -h -E "^soak: (pass-through:|FAIL)" "$out/thru-$round.txt"
    grep -h -E "^soak: ([0-9]+ Hz,|IR files not loaded|processor:|whole-block|FAIL)" "$out/app-$round.txt"
done

python3 - "$out" "$rounds" << 'PY'
import re, sys
out, rounds = sys.argv[1], int(sys.argv[2])
def grab(path, pattern, default="?"):
    m = re.search(pattern, open(path, errors="replace").read(), re.M)
    return m.groups() if m else None
print()
print("| round | pass-through xruns | app xruns | near: windows with an xrun | away: windows with an xrun | silences after a click, not asked for | IR files not loaded / radio clicks |")
print("|---|---|---|---|---|---|---|")
for r in range(1, rounds + 1):
    thru = grab("%s/thru-%d.txt" % (out, r), r"^soak: pass-through: .*; xruns (\d+)$")
    app = grab("%s/app-%d.txt" % (out, r), r"xruns (\d+)$")
    nw = grab("%s/app-%d.txt" % (out, r), r"near changes: (\d+) windows, (\d+) with an xrun \(([0-9.]+) a window\).*away: (\d+) windows, (\d+) with an xrun \(([0-9.]+) a window\)")
    after = grab("%s/app-%d.txt" % (out, r), r"whole-block silences within 300 ms after a click: \d+ the mix asked for .*?, (\d+) with another cause logged, (\d+) with nothing logged")
    loads = grab("%s/app-%d.txt" % (out, r), r"IR files not loaded: (\d+) in (\d+) clicks")
    print("| %d | %s | %s | %s | %s | %s | %s |" % (
        r, thru[0] if thru else "?", app[0] if app else "?",
        "%s of %s (%s)" % (nw[1], nw[0], nw[2]) if nw else "?",
        "%s of %s (%s)" % (nw[4], nw[3], nw[5]) if nw else "?",
        int(after[0]) + int(after[1]) if after else "?",
        "%s / %s" % loads if loads else "?"))
PY
exit "$status"
