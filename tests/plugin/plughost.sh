#!/usr/bin/env bash
# The plug-in bundles in a small host built on the framework's own LV2 and
# VST3 hosting classes (plughost, built from its source folder by its own
# build.sh), with the plug-in's default bus layout (no --layout): the host
# connects what the plug-in declares, and the rendered noise must equal what
# the renderer makes of it with the same block size, within 1e-6. Then one
# row alone is written by the host mid-stream (no request), and the same
# holds against the renderer with that choice.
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
        > /dev/null 2>&1 || fatal "the renderer failed"
    check "$name: the hosted output equals the renderer's within 1e-6" \
        compare "$work/$file-hosted.wav" "$work/$file-rendered.wav"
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
done

[ "$E2E_FAILURES" -eq 0 ] || { tail -n 20 "$work/host.log"; exit 1; }
echo "plughost checks passed"
