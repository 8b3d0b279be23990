#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest (CMAKE_CROSSCOMPILING_EMULATOR)
# and hands back its exit code. Line ends come back as "\n": the MinGW C
# runtime writes "\r\n" in text mode, which would end up in test names that
# gtest_discover_tests reads from --gtest_list_tests.
# Output goes through files, not pipes: Wine's background processes
# (services.exe, explorer.exe) started by the program inherit its output
# handles and live on, so a reader of a pipe would wait for them for ever.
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

out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT

wine "$@" >"$out" 2>"$err"
status=$?
tr -d '\r' <"$err" >&2
tr -d '\r' <"$out"
exit "$status"
