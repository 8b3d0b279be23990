#!/usr/bin/env bash
# Runs a program as the unprivileged user "nobody", for tests that cannot
# fail as root (root may read and write anything).
#
#   scripts/run-unprivileged.sh PROGRAM [ARGUMENTS...]
#
# The program is copied into a private temporary folder that "nobody" may
# enter first: the build folder itself may sit where that user cannot reach
# it (a clone under /root, a home folder of mode 700).
set -euo pipefail

program="$1"
shift

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
chmod 755 "$folder"
cp "$program" "$folder/"
chmod 755 "$folder/$(basename "$program")"

cd "$folder"
setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME=/tmp "$folder/$(basename "$program")" "$@"
