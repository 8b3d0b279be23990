#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, the framework included) in build-fuzz and runs
# one of them on the corpus kept in fuzz/corpus/.
#
#   scripts/fuzz-run.sh state|ir|settings [seconds]  (default 60)
#   scripts/fuzz-run.sh replay                  (the kept corpora, once)
#
# Environment:
#   FUZZ_RUNS=N       stop after N inputs instead of after a time
#   FUZZ_TIMEOUT=S    time limit of one input in seconds (default 5): an input
#                     that takes longer is a finding, like a crash
#   FUZZ_FLAGS="..." further libFuzzer flags (say -use_value_profile=1)
#   FUZZ_JOBS=N       parallel compile jobs for the build (default 2)
#   FUZZ_MERGE=1      afterwards, merge what the run found into the kept
#                     corpus, minimised (the named seeds are always kept)
#
# Inputs found in this run are kept in build-fuzz/corpus-TARGET; crashes and
# timeouts land in build-fuzz/findings/ and make the run fail.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
target="${1:?usage: $0 state|ir|settings|replay [seconds]}"
seconds="${2:-60}"

build_fuzzers() {
    mkdir -p "$build"
    CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCABSIM_FUZZ=ON > "$build/configure.log"
    cmake --build "$build" -j"${FUZZ_JOBS:-2}" --target "$@"
}

# replay: every kept input of every target once, with no fuzzing; an input
# that breaks a promise, reads or writes out of bounds or takes longer than
# the time limit fails the run. CI runs this.
if [ "$target" = replay ]; then
    build_fuzzers state_fuzzer ir_file_fuzzer settings_fuzzer
    for pair in state:state_fuzzer ir:ir_file_fuzzer settings:settings_fuzzer; do
        corpus="$root/fuzz/corpus/${pair%%:*}"
        SECONDS=0
        "$build/${pair#*:}" -runs=0 -close_fd_mask=1 -timeout="${FUZZ_TIMEOUT:-5}" -rss_limit_mb=2048 \
            "$corpus"/* > "$build/replay-${pair%%:*}.log" 2>&1 || {
            tail -n 60 "$build/replay-${pair%%:*}.log" >&2
            echo "fuzz-run: replaying $corpus failed; see $build/replay-${pair%%:*}.log" >&2
            exit 1
        }
        echo "fuzz-run: replayed $(ls "$corpus" | wc -l) kept ${pair%%:*} inputs in ${SECONDS} s, no finding"
    done
    exit 0
fi

case "$target" in
    state) fuzzer=state_fuzzer;   dict="$root/fuzz/state.dict"; max_len=16384 ;;
    ir)    fuzzer=ir_file_fuzzer; dict="$root/fuzz/wav.dict";   max_len=4096 ;;
    settings) fuzzer=settings_fuzzer; dict="$root/fuzz/settings.dict"; max_len=16384 ;;
    *) echo "usage: $0 state|ir|settings|replay [seconds]" >&2; exit 2 ;;
esac

build_fuzzers "$fuzzer"

kept="$root/fuzz/corpus/$target"
work="$build/corpus-$target"
findings="$build/findings"
mkdir -p "$work" "$findings"

if [ -n "${FUZZ_RUNS:-}" ]; then
    limit=(-runs="$FUZZ_RUNS")
else
    limit=(-max_total_time="$seconds")
fi

# -close_fd_mask=1: the IR loader logs each file it cannot load on standard
# output; libFuzzer reports on standard error.
status=0
(cd "$findings" && "$build/$fuzzer" "$work" "$kept" \
    -dict="$dict" \
    "${limit[@]}" \
    -max_len="$max_len" \
    -timeout="${FUZZ_TIMEOUT:-5}" \
    -rss_limit_mb=2048 \
    -close_fd_mask=1 \
    -print_final_stats=1 \
    ${FUZZ_FLAGS:-} \
    -artifact_prefix="$findings/") || status=$?

if [ "$status" -ne 0 ]; then
    echo "fuzz-run: the $target fuzzer stopped on a finding (status $status); see $findings/" >&2
    exit "$status"
fi

if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    # Start from the named seeds, then add only the inputs that reach code
    # the ones before them do not.
    merged="$build/merged-$target"
    rm -rf "$merged"
    mkdir -p "$merged"
    find "$kept" -maxdepth 1 -type f ! -regex '.*/[0-9a-f]\{40\}' -exec cp {} "$merged/" \;
    "$build/$fuzzer" -merge=1 -close_fd_mask=1 -max_len="$max_len" -timeout="${FUZZ_TIMEOUT:-5}" \
        "$merged" "$kept" "$work" 2>&1 | tail -n 3
    rm -f "$kept"/*
    cp "$merged"/* "$kept/"
    echo "fuzz-run: $(ls "$kept" | wc -l) inputs kept in $kept ($(du -sh "$kept" | cut -f1))"
fi
