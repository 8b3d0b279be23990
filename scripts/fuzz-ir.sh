#!/usr/bin/env bash
# Fuzzes the IR file loader: scripts/fuzz-ir.sh [seconds] (default 60).
# See scripts/fuzz-run.sh for the environment it takes.
exec "$(dirname "$0")/fuzz-run.sh" ir "$@"
