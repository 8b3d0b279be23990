#!/usr/bin/env bash
# Builds the application (scripts/build.sh) and starts it; the arguments go to
# the application (an optional state file to load at start).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >&2
exec "${BUILD_DIR:-build}/bin/Speaker_QuillamoreCabs" "$@"
