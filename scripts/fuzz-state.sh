#!/usr/bin/env bash
# Builds the setStateInformation fuzzer with clang (ASan + UBSan + libFuzzer)
# in build-fuzz and runs it for a bounded time on a small seed corpus.
#
#   scripts/fuzz-state.sh [seconds]        (default 60)
#
# Crashes land in build-fuzz/findings/; the run fails if there is one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-60}"

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCABSIM_FUZZ=ON > "$build/configure.log"
cmake --build "$build" -j2 --target state_fuzzer

corpus="$build/corpus"
findings="$build/findings"
mkdir -p "$corpus" "$findings"

# Seeds: a block in the framework's binary XML form ("VC2!", text length,
# UTF-8 text, a zero byte) for a few documents, and some plain bad blocks.
python3 - "$corpus" <<'PY'
import struct, sys, os
out = sys.argv[1]
def block(text):
    data = text.encode("utf-8") + b"\0"
    return b"VC2!" + struct.pack("<I", len(data)) + data
names = ["mic1_is_activated", "solo1_is_selected", "spkr1_SM57_V30_position", "balance",
         "create_new_IRsum", "eco_mode", "mic1_load_new_IR", "has_clipped"]
seeds = {
    "full": block("<Root>" + "".join("<%s>%s</%s>" % (n, v, n) for n, v in zip(names, ["1", "0", "7.9", "-0.5", "1", "0", "1", "1"])) + "</Root>"),
    "empty-root": block("<Root/>"),
    "other-root": block("<X><BALANCE>0.25</BALANCE><balance>nan</balance></X>"),
    "nested": block("<Root><balance><a>0.</a><b>5</b></balance><w><eco_mode>1</eco_mode></w></Root>"),
    "header-comment": block('<?xml version="1.0" encoding="UTF-8"?>\n<!-- c --><Root><eco_mode>1e40</eco_mode></Root>'),
    "eight-bytes": b"VC2!\x05\x00\x00\x00",
    "long-length": b"VC2!\xff\xff\xff\x7f<Root><balance>1</balance></Root>",
    "utf8": block("<Root><balance>\u00e9\u4e2d</balance></Root>")[:-3],
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
PY

cd "$findings"
"$build/bin/state_fuzzer" "$corpus" \
    -dict="$root/fuzz/state.dict" \
    -max_total_time="$seconds" \
    -max_len=65536 \
    -rss_limit_mb=2048 \
    -print_final_stats=1 \
    -artifact_prefix="$findings/"
