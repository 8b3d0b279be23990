#!/usr/bin/env bash
# Packs the Windows app for users: BUILD_DIR/Speaker_QuillamoreCabs-windows-x64.zip
# holds one folder with the stripped .exe and the IR library and the factory
# sounds beside it, so the app finds its IRs wherever the folder is unpacked.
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
x86_64-w64-mingw32-strip -o "$stage/$name-render.exe" "$build_dir/bin/$name-render.exe"   # the command-line renderer
cp -r "$build_dir/bin/IRs_QuillamoreCabs" "$stage/"
[ -d "$build_dir/bin/Sounds_QuillamoreCabs" ] || { echo "package.sh: the factory sounds in $build_dir/bin are missing" >&2; exit 1; }
cp -r "$build_dir/bin/Sounds_QuillamoreCabs" "$stage/"
# The VST3 bundle, when the build made it (CABSIM_WINDOWS_VST3=ON), with its
# own IR library inside beside the binary: real files, the binary stripped.
vst3="$build_dir/plugins/VST3/$name.vst3"
if [ -d "$vst3" ]; then
  [ -f "$vst3/Contents/x86_64-win/IRs_QuillamoreCabs/README.txt" ] || { echo "package.sh: the VST3 bundle has no IR library" >&2; exit 1; }
  cp -rL "$vst3" "$stage/"
  x86_64-w64-mingw32-strip "$stage/$name.vst3/Contents/x86_64-win/$name.vst3"
fi
(cd "$build_dir/package" && zip -qr -X "$zip" "$name")
echo "package: $zip ($(du -h "$zip" | cut -f1))"
