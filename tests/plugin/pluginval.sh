#!/usr/bin/env bash
# The VST3 bundle in pluginval, the open-source plug-in validator, at its
# strictest level (10): once in its own order, then five times in a random
# order (--randomise --repeat 5), each run in a process of its own, under
# the caller's display (ctest runs this under Xvfb). pluginval is built from
# its source folder by its own build.sh (with ccache, a rebuild takes
# seconds).
#
# usage: pluginval.sh SOURCE BUILD BUNDLE
#   SOURCE  pluginval's source folder (holds build.sh)
#   BUILD   where to build it (kept between runs)
#   BUNDLE  the built Speaker_QuillamoreCabs.vst3 folder
set -uo pipefail

. "$(dirname "$0")/../../scripts/e2e/common.sh" || exit 1
[ $# -eq 3 ] || { echo "usage: $0 SOURCE BUILD BUNDLE" >&2; exit 2; }
source_dir=$1 build_dir=$2 bundle=$(cd "$3" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-pluginval.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"   # no bundle from ~/.vst3 in the way
mkdir -p "$HOME"

validator=$(PLUGINVAL_BUILD="$build_dir" JOBS="${JOBS:-2}" "$source_dir/build.sh") || fatal "pluginval did not build"

# run NAME OPTIONS...: one validation; its summary lines are shown.
run() {
    local name=$1; shift
    "$validator" --strictness-level 10 "$@" --validate "$bundle" > "$work/$name.log" 2>&1
    local status=$?
    grep -E '^(FAILED|SUCCESS|ALL TESTS PASSED)|^!!! ' "$work/$name.log" | sort | uniq -c | sed 's/^/      /' | head -n 20
    check "pluginval $name (exit $status)" test "$status" = 0
}

run default
run randomised --randomise --repeat 5

[ "$E2E_FAILURES" -eq 0 ] || exit 1
echo "pluginval passed"
