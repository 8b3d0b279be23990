#!/usr/bin/env bash
# The LV2 bundle in a small host built on the framework's own LV2 hosting
# classes (plughost, built from its source folder by its own build.sh), with
# the plug-in's default bus layout (no --layout): the host connects what the
# Turtle declares, and the rendered noise must equal what the renderer makes
# of it with the same block size, within 1e-6.
#
# usage: plughost.sh SOURCE BUILD BUNDLE RENDERER
#   SOURCE    plughost's source folder (holds build.sh)
#   BUILD     where to build it (kept between runs; ccache makes rebuilds fast)
#   BUNDLE    the built Speaker_QuillamoreCabs.lv2 folder
#   RENDERER  the Speaker_QuillamoreCabs-render executable
set -uo pipefail

. "$(dirname "$0")/../../scripts/e2e/common.sh" || exit 1
[ $# -eq 4 ] || { echo "usage: $0 SOURCE BUILD BUNDLE RENDERER" >&2; exit 2; }
source_dir=$1 build_dir=$2 bundle=$(cd "$3" && pwd) renderer=$4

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

"$host" render "$bundle" "$work/in.wav" "$work/hosted.wav" --rate 48000 > "$work/host.log" 2>&1
status=$?
check "plughost renders with the default layout (exit $status)" test "$status" = 0
grep -E '^(rendered|plugin:)' "$work/host.log" | sed 's/^/      /'

"$renderer" render "$work/in.wav" "$work/rendered.wav" --block 256 --float --no-tail > /dev/null 2>&1 \
    || fatal "the renderer failed"

check "the hosted output equals the renderer's within 1e-6" python3 - "$work/hosted.wav" "$work/rendered.wav" <<'PY'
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

[ "$E2E_FAILURES" -eq 0 ] || { tail -n 20 "$work/host.log"; exit 1; }
echo "plughost checks passed"
