#!/usr/bin/env bash
# Replays the kept fuzz corpora once through the fuzz targets, built with
# AddressSanitizer and UndefinedBehaviorSanitizer (no fuzzing): any finding
# fails. See scripts/fuzz-run.sh.
exec "$(dirname "$0")/fuzz-run.sh" replay "$@"
