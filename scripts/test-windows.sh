#!/usr/bin/env bash
# Builds the Windows program (scripts/build-windows.sh) and runs the project's
# test suite on it under Wine: every test of cabsim_tests.exe through ctest
# (CMAKE_CROSSCOMPILING_EMULATOR), then the app's end-to-end run (start on
# WASAPI over ALSA's null device, IR loading, editor screenshot, state file,
# settings on quit). Needs no sound card and no display: Xvfb stands in.
#
#   scripts/test-windows.sh [extra CMake configure arguments]
#
# BUILD_DIR (default build-windows), JOBS as for build-windows.sh.
# SKIP_BUILD=1 reuses an existing build.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build_dir="${BUILD_DIR:-build-windows}"
jobs="${JOBS:-$(nproc)}"

start=$SECONDS
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  ./scripts/build-windows.sh "$@"
fi
build_end=$SECONDS

. scripts/windows/wine-env.sh "$build_dir"

xvfb_pid=
cleanup() {
  wine_stop
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# A private X display for the test processes (editor components, the app).
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"

wine_init
prefix_end=$SECONDS

status=0
# The unit tests run without a sound device, as on Linux: no audio callback
# may serve a window's load requests while a test checks them.
ALSA_CONFIG_PATH="$root/scripts/windows/asound-none.conf" \
  ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" || status=1
tests_end=$SECONDS

./scripts/windows/app-e2e.sh "$build_dir" || status=1
app_end=$SECONDS

printf '[test-windows] build %ds, Wine prefix %ds, ctest %ds, app run %ds, total %ds\n' \
  $((build_end - start)) $((prefix_end - build_end)) $((tests_end - prefix_end)) \
  $((app_end - tests_end)) $((app_end - start))
exit $status
