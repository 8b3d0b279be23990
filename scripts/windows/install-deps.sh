#!/usr/bin/env bash
# Installs the Debian 12 packages that the Windows cross build and its Wine
# test run need, on top of what scripts/install-deps.sh installs for Linux:
# the MinGW-w64 toolchain, MinGW zlib, Wine, and the tools that fetch and
# build Debian's own source packages of libpng, libjpeg-turbo and FFTW.
# Also adds a deb-src entry for the configured Debian suites when none exists.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  # cross toolchain (the -posix compilers come with these)
  g++-mingw-w64-x86-64 gcc-mingw-w64-x86-64 mingw-w64-tools binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  # build tools for the dependency builds and packaging
  cmake make pkg-config ccache dpkg-dev zip unzip
  # the Windows test run
  wine wine64 xvfb xauth xdotool imagemagick
  # host-side pieces of the Linux build that the cross build reuses
  # (juceaide, the IR library generator, GoogleTest's sources)
  juce-modules-source g++ googletest
)

run=(env DEBIAN_FRONTEND=noninteractive)
[ "$(id -u)" -ne 0 ] && run=(sudo env DEBIAN_FRONTEND=noninteractive)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# apt-get source needs source indexes; add them next to the binary ones.
need_update=0
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    "${run[@]}" sh -c "sed 's/^Types: deb\$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > /etc/apt/sources.list.d/debian-src.sources"
  elif [ -f /etc/apt/sources.list ]; then
    "${run[@]}" sh -c "sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/debian-src.list"
  fi
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  "${run[@]}" apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  "${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
