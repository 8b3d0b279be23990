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
. scripts/e2e/common.sh

xvfb_pid=
xvfb_dir="$(mktemp -d)"
cleanup() {
  wine_stop
  stop_pid "$xvfb_pid" || true
  rm -rf "$xvfb_dir"
}
trap cleanup EXIT

# A private X display for the test processes (editor components, the app).
start_xvfb "$xvfb_dir" || { echo "[test-windows] Xvfb did not start" >&2; exit 1; }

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
