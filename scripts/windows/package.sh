#!/usr/bin/env bash
# Packs the Windows app for users: BUILD_DIR/Speaker_QuillamoreCabs-windows-x64.zip
# holds one folder with the stripped .exe and the IR library beside it, so the
# app finds its IRs wherever the folder is unpacked.
#
# Usage: scripts/windows/package.sh BUILD_DIR
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
name=Speaker_QuillamoreCabs
stage="$build_dir/package/$name"
zip="$build_dir/$name-windows-x64.zip"

[ -f "$build_dir/bin/$name.exe" ] || { echo "package.sh: $build_dir/bin/$name.exe is missing" >&2; exit 1; }
[ -f "$build_dir/bin/IRs_QuillamoreCabs/README.txt" ] || { echo "package.sh: the IR library in $build_dir/bin is missing" >&2; exit 1; }

rm -rf "$build_dir/package" "$zip"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/$name.exe" "$build_dir/bin/$name.exe"
cp -r "$build_dir/bin/IRs_QuillamoreCabs" "$stage/"
(cd "$build_dir/package" && zip -qr -X "$zip" "$name")
echo "package: $zip ($(du -h "$zip" | cut -f1))"
