#!/usr/bin/env bash
# Fuzzes setStateInformation: scripts/fuzz-state.sh [seconds] (default 60).
# See scripts/fuzz-run.sh for the environment it takes.
exec "$(dirname "$0")/fuzz-run.sh" state "$@"
