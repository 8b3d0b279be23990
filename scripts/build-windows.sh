#!/usr/bin/env bash
# Builds the 64-bit Windows program from this checkout with the MinGW-w64 cross
# compiler: the app Speaker_QuillamoreCabs.exe and the test executable
# cabsim_tests.exe in build-windows/bin beside the IR library, and a zip of the
# app with its IR library that a user unpacks and runs.
#
#   scripts/build-windows.sh [extra CMake configure arguments]
#
# BUILD_DIR (default build-windows) names the build folder, JOBS the parallel
# jobs (default: the number of cores). Installs the Debian packages it needs;
# the static Windows libraries are built once into BUILD_DIR/deps.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

build_dir="${BUILD_DIR:-build-windows}"
jobs="${JOBS:-$(nproc)}"
export JOBS="$jobs"

start=$SECONDS
step_start=$SECONDS
step() {
  printf '[build-windows] %-28s %4ds\n' "$1" $((SECONDS - step_start))
  step_start=$SECONDS
}

./scripts/install-deps.sh            # host compilers and libraries (the generator runs here)
./scripts/windows/install-deps.sh    # MinGW-w64, Wine, source packages
step "packages"

./scripts/windows/build-deps.sh "$build_dir/deps"
step "Windows libraries"

cmake -S . -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCABSIM_WINDOWS_DEPS_PREFIX="$root/$build_dir/deps/prefix" \
  -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DCABSIM_BUILD_BENCHMARKS=OFF \
  "$@"
step "configure"

cmake --build "$build_dir" -j"$jobs"
step "build"

./scripts/windows/package.sh "$build_dir"
step "package"

printf '[build-windows] %-28s %4ds\n' "total" $((SECONDS - start))
