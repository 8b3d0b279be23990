#!/usr/bin/env bash
# Installs the plug-in bundles that the build left in build/plugins/ (or
# $BUILD_DIR/plugins/) for the current user: the LV2 bundle into ~/.lv2 and
# the VST3 bundle into ~/.vst3, each with its IR library inside. An older
# copy of the same bundle is replaced. Run ./scripts/build.sh first.
#
#   ./scripts/install-plugins.sh            install both
#   ./scripts/install-plugins.sh --remove   remove both
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build}"
name=Speaker_QuillamoreCabs
lv2_dest="$HOME/.lv2"
vst3_dest="$HOME/.vst3"

if [ "${1:-}" = "--remove" ]; then
    rm -rf "$lv2_dest/$name.lv2" "$vst3_dest/$name.vst3"
    echo "removed $lv2_dest/$name.lv2 and $vst3_dest/$name.vst3"
    exit 0
fi

install_bundle() {   # install_bundle BUNDLE DESTINATION_FOLDER
    local bundle=$1 dest=$2
    if [ ! -d "$bundle" ]; then
        echo "no bundle at $bundle: build first (./scripts/build.sh)" >&2
        exit 1
    fi
    if [ ! -f "$(find "$bundle" -name README.txt -path '*IRs_QuillamoreCabs*' | head -n 1)" ]; then
        echo "the bundle $bundle has no IR library: build again" >&2
        exit 1
    fi
    mkdir -p "$dest"
    # Copied beside, then renamed into place: a host never sees half a bundle.
    local tmp
    tmp=$(mktemp -d "$dest/.$name.XXXXXX")
    cp -R "$bundle" "$tmp/"
    rm -rf "${dest:?}/$(basename "$bundle")"
    mv "$tmp/$(basename "$bundle")" "$dest/"
    rmdir "$tmp"
    echo "installed $dest/$(basename "$bundle")"
}

install_bundle "$build_dir/plugins/LV2/$name.lv2" "$lv2_dest"
install_bundle "$build_dir/plugins/VST3/$name.vst3" "$vst3_dest"
