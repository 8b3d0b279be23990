#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the app need.
# Safe to run again: apt skips what is already there.
#
#   --bench   also the peers of tests/render/render_bench.py (ffmpeg, sox),
#             which nothing else needs
set -euo pipefail

packages=(
  # toolchain and build
  cmake make gcc g++ pkg-config ccache
  # the framework and its system libraries (Debian leaves the bundled copies out)
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev
  libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
  libcurl4-openssl-dev
  # FFT; rate conversion of the IR library
  libfftw3-dev libsoxr-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # processor_bench compares against zita-convolver
  libzita-convolver-dev
  # the state-reader fuzzer (libFuzzer ships with clang's runtime)
  clang libclang-rt-14-dev
  # fonts the editor renders with
  fontconfig-config fonts-dejavu-core fonts-liberation
  # display and audio for end-to-end tests
  xvfb xauth xdotool x11-utils imagemagick jackd2 python3
  # the system calls of the command-line programs, to show they open no display
  strace
  # a window manager for the end-to-end test of the window's stored position
  openbox
  # the plug-ins in LV2's own hosts and tools (lv2ls, lv2info, jalv) and the
  # LV2 schemas that sord_validate checks the bundle's Turtle against
  lilv-utils jalv lv2-dev sordi
  # the Python module (python/): built against Debian's own python3, tested
  # with pytest; Dask runs the example in docs/ that spreads renders over a
  # cluster
  python3-dev pybind11-dev python3-numpy python3-pytest python3-distributed
  # the renderer's test of the renderer page's line that spreads a batch over
  # machines
  parallel
)

if [ "${1:-}" = "--bench" ]; then
  packages+=(ffmpeg sox)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  run=(env DEBIAN_FRONTEND=noninteractive)
  [ "$(id -u)" -ne 0 ] && run=(sudo env DEBIAN_FRONTEND=noninteractive)
  "${run[@]}" apt-get update -q
  "${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
