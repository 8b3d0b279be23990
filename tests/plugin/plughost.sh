#!/usr/bin/env bash
# The plug-in bundles in a small host built on the framework's own LV2 and
# VST3 hosting classes (plughost, built from its source folder by its own
# build.sh), with the plug-in's default bus layout (no --layout): the host
# connects what the plug-in declares, and the rendered noise must equal what
# the renderer makes of it with the same block size, within 1e-6. Then one
# row alone is written by the host mid-stream (no request), and the same
# holds against the renderer with that choice. Last, a session whose
# microphones play IR files of the user's, saved by the renderer
# (--save-state) and put into the host's state format, is opened by the host
# once the files are gone: it plays as the renderer did, and round-trips
# through the host's own save and restore bit for bit.
#
# usage: plughost.sh SOURCE BUILD RENDERER BUNDLE...
#   SOURCE    plughost's source folder (holds build.sh)
#   BUILD     where to build it (kept between runs; ccache makes rebuilds fast)
#   RENDERER  the Speaker_QuillamoreCabs-render executable
#   BUNDLE    a built Speaker_QuillamoreCabs.lv2 or .vst3 folder
set -uo pipefail

. "$(dirname "$0")/../../scripts/e2e/common.sh" || exit 1
[ $# -ge 4 ] || { echo "usage: $0 SOURCE BUILD RENDERER BUNDLE..." >&2; exit 2; }
source_dir=$1 build_dir=$2 renderer=$3
shift 3

require_tools python3 || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-plughost.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"   # no bundle from ~/.lv2 in the way
mkdir -p "$HOME"

host=$(PLUGHOST_BUILD="$build_dir" JOBS="${JOBS:-2}" "$source_dir/build.sh") || fatal "plughost did not build"

python3 - "$work/in.wav" <<'PY'
import random, struct, sys, wave
random.seed(7)
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"".join(struct.pack("<hh", int(random.gauss(0, 3000)), int(random.gauss(0, 3000))) for _ in range(48000)))
PY

compare() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
def samples(path):
    d = open(path, "rb").read(); i = 12
    while i < len(d):
        cid, size = d[i:i + 4], struct.unpack("<I", d[i + 4:i + 8])[0]
        if cid == b"data":
            return struct.unpack("<%df" % (size // 4), d[i + 8:i + 8 + size])
        i += 8 + size + (size & 1)
a, b = samples(sys.argv[1]), samples(sys.argv[2])
worst = max(abs(x - y) for x, y in zip(a, b))
print("      largest difference %.3g over %d samples" % (worst, len(a)))
sys.exit(0 if len(a) == len(b) and worst <= 1e-6 else 1)
PY
}

# render NAME "HOST OPTIONS" "RENDERER OPTIONS": the same sound in both.
render() {
    local name=$1 host_options=$2 renderer_options=$3 file=${1// /-}
    # shellcheck disable=SC2086
    "$host" render "$bundle" "$work/in.wav" "$work/$file-hosted.wav" --rate 48000 $host_options > "$work/$file.log" 2>&1
    local status=$?
    check "$name: plughost renders with the default layout (exit $status)" test "$status" = 0
    grep -E '^(rendered)' "$work/$file.log" | sed 's/^/      /'
    # shellcheck disable=SC2086
    "$renderer" render "$work/in.wav" "$work/$file-rendered.wav" --block 256 --float --no-tail $renderer_options \
        > "$work/$file-renderer.log" 2>&1 || { status=$?; cat "$work/$file-renderer.log"; fatal "the renderer failed (exit $status)"; }
    check "$name: the hosted output equals the renderer's within 1e-6" \
        compare "$work/$file-hosted.wav" "$work/$file-rendered.wav"
}

# IR files of the user's: mic 1 stereo at 48 kHz, mic 2 mono at 44.1 kHz.
python3 - "$work/cab1.wav" "$work/cab2.wav" <<'PY'
import math, random, struct, sys, wave
random.seed(11)
for path, rate, channels, frames in ((sys.argv[1], 48000, 2, 2400), (sys.argv[2], 44100, 1, 3000)):
    w = wave.open(path, "wb"); w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<" + "h" * channels,
                                       *[int(20000 * math.exp(-i / 400.0) * random.uniform(-1, 1)) for _ in range(channels)])
                           for i in range(frames)))
PY
"$renderer" render "$work/in.wav" "$work/own-rendered.wav" --block 256 --float --no-tail \
    --ir1 "$work/cab1.wav" --ir2 "$work/cab2.wav" --balance 0.3 --save-state "$work/own.state" \
    > "$work/own-renderer.log" 2>&1 || { cat "$work/own-renderer.log"; fatal "the renderer failed with own IR files"; }
rm -f "$work/cab1.wav" "$work/cab2.wav"

# host_state FORMAT DEFAULTS PROCESSOR OUT: the host's state of a fresh
# instance (DEFAULTS, from plughost's state command) with its processor state
# replaced by PROCESSOR, in the framework's base 64: VST3 the component's
# state in the framework's binary XML (the controller's left out, it follows
# the component's), LV2 the state string of the Turtle.
host_state() {
    python3 - "$@" <<'PY'
import re, struct, sys
fmt, defaults, processor, out = sys.argv[1:5]
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
data = open(processor, "rb").read()
# The framework's own base 64: the bytes' bits from the lowest up, 6 at a
# time (4 characters per 3 bytes), after the byte count and a point.
padded = data + bytes(6)
groups = [int.from_bytes(padded[j:j + 3], "little") for j in range(0, len(padded), 3)]
encoded = "%d." % len(data) + "".join(table[(groups[i // 4] >> (6 * (i % 4))) & 63]
                                      for i in range(len(data) * 8 // 6 + 3))
host = open(defaults, "rb").read()
if fmt == "vst3":
    size = struct.unpack("<I", host[4:8])[0]
    xml = host[8:8 + size - 1].decode("utf-8")
    xml = re.sub(r"<IEditController>.*?</IEditController>", "", xml, flags=re.S)
    xml, n = re.subn(r"<IComponent>.*?</IComponent>", "<IComponent>" + encoded + "</IComponent>", xml, flags=re.S)
    text = xml.encode("utf-8") + b"\0"
    result = host[:4] + struct.pack("<I", len(text)) + text
else:
    turtle = host.decode("utf-8")
    turtle, n = re.subn(r'(StateString>\s*)"[^"]*"', lambda m: m.group(1) + '"' + encoded + '"', turtle)
    result = turtle.encode("utf-8")
if n != 1:
    sys.exit("no processor state found in " + defaults)
open(out, "wb").write(result)
PY
}

for bundle in "$@"; do
    bundle=$(cd "$bundle" && pwd)
    format=${bundle##*.}
    render "$format defaults" "" ""
    # One row alone, written by the host mid-stream (--late: after a
    # pre-roll that played the defaults), with no request: heard from the
    # next block on.
    render "$format balance-late" "--late --set balance=0.9" "--balance 0.8"
    render "$format model-late" "--late --set mic1_MD421_is_selected=1" "--mic1 MD421"
    render "$format amp-late" "--late --set poweramp2_tube_is_selected=1" "--amp2 tube"

    # The session with own IR files, the files gone.
    "$host" state "$bundle" "$work/$format-defaults.state" > "$work/$format-state.log" 2>&1 \
        || fatal "$format: plughost does not save a state"
    host_state "$format" "$work/$format-defaults.state" "$work/own.state" "$work/$format-own.state" \
        || fatal "$format: no session state made"
    "$host" render "$bundle" "$work/in.wav" "$work/$format-own-hosted.wav" --rate 48000 --block 256 \
        --state "$work/$format-own.state" > "$work/$format-own.log" 2>&1
    check "$format own IR files: plughost renders the session without the files" test $? = 0
    check "$format own IR files: the hosted output equals the renderer's within 1e-6" \
        compare "$work/$format-own-hosted.wav" "$work/own-rendered.wav"
    "$host" roundtrip "$bundle" --state "$work/$format-own.state" --block 256 > "$work/$format-roundtrip.log" 2>&1
    check "$format own IR files: the host's save and restore play bit for bit (roundtrip)" test $? = 0
    grep -iE 'bit|identical|differ' "$work/$format-roundtrip.log" | head -n 3 | sed 's/^/      /'
done

[ "$E2E_FAILURES" -eq 0 ] || { tail -n 20 "$work/host.log"; exit 1; }
echo "plughost checks passed"
