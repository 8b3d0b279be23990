#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest (CMAKE_CROSSCOMPILING_EMULATOR)
# and hands back its exit code. Line ends come back as "\n": the MinGW C
# runtime writes "\r\n" in text mode, which would end up in test names that
# gtest_discover_tests reads from --gtest_list_tests.
# Without WINEPREFIX set, it uses the prefix of the build folder that holds
# the program (as scripts/test-windows.sh does).
set -uo pipefail

if [ -z "${WINEPREFIX:-}" ]; then
  dir="$(dirname "$1")"
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="$(dirname "$dir")"; done
  if [ -f "$dir/CMakeCache.txt" ]; then
    . "$(dirname "$0")/wine-env.sh" "$dir"
  fi
fi
: "${WINEDEBUG:=-all}"
export WINEDEBUG

wine "$@" 2> >(tr -d '\r' >&2) | tr -d '\r'
status=${PIPESTATUS[0]}
wait
exit "$status"
