#!/usr/bin/env bash
# Fuzzes the application's settings-file reader: scripts/fuzz-settings.sh
# [seconds] (default 60). See scripts/fuzz-run.sh for the environment it takes.
exec "$(dirname "$0")/fuzz-run.sh" settings "$@"
