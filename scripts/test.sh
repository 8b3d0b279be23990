#!/usr/bin/env bash
# Installs, builds and runs every test (unit tests and end-to-end tests).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh "$@"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure
