#!/usr/bin/env bash
# Builds the static MinGW-w64 libraries that Debian does not ship for Windows:
# libpng and libjpeg-turbo (the framework's image loaders), FFTW in single
# precision (the convolution engine), libsoxr (the IR library's rate
# conversion) and GoogleTest (the test executable).
# The first four come from Debian's own source packages (apt-get source, with
# Debian's patches applied); GoogleTest from the sources in /usr/src/googletest.
#
# Usage: scripts/windows/build-deps.sh DEPS_DIR
# Installs into DEPS_DIR/prefix (lib, include, lib/pkgconfig, lib/cmake);
# downloads and builds in DEPS_DIR/src and DEPS_DIR/build. A stamp file per
# library makes a second run skip what is already built.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
deps="$(mkdir -p "$1" && cd "$1" && pwd)"
prefix="$deps/prefix"
src="$deps/src"
work="$deps/build"
mkdir -p "$prefix" "$src" "$work"

triplet=x86_64-w64-mingw32
toolchain="$root/cmake/toolchain-mingw64.cmake"
jobs="${JOBS:-$(nproc)}"

launcher=()
command -v ccache >/dev/null && launcher=(ccache)
export CC="${launcher[*]:+${launcher[*]} }$triplet-gcc-posix"
export CXX="${launcher[*]:+${launcher[*]} }$triplet-g++-posix"
export AR="$triplet-gcc-ar-posix" RANLIB="$triplet-gcc-ranlib-posix"
cmake_launcher=()
[ ${#launcher[@]} -gt 0 ] && cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

log() { printf '\n== %s\n' "$*"; }

# Unpacks Debian's source package $1 into $src and prints the folder.
# The newest version in the source index is tried first; when its files are
# not on the mirror (a security update that moved on), older ones are tried.
fetch_source() {
  local pkg="$1" v dir
  dir="$(find "$src" -maxdepth 1 -type d -name "$2-*" | sort | tail -n1)"
  if [ -n "$dir" ] && [ -f "$dir/.unpacked" ]; then echo "$dir"; return; fi
  local versions
  versions="$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -Vru)"
  [ -n "$versions" ] || { echo "no source package $pkg (is deb-src configured? run scripts/windows/install-deps.sh)" >&2; return 1; }
  for v in $versions; do
    rm -rf "$src/dl" && mkdir -p "$src/dl"
    if (cd "$src/dl" && apt-get source --download-only "$pkg=$v" >&2); then
      (cd "$src" && dpkg-source --no-check -x dl/*.dsc >&2)
      dir="$(find "$src" -maxdepth 1 -type d -name "$2-*" | sort | tail -n1)"
      touch "$dir/.unpacked"
      rm -rf "$src/dl"
      echo "$dir"
      return
    fi
    echo "source $pkg=$v not available, trying an older version" >&2
  done
  return 1
}

stamp() { [ -f "$prefix/.$1.done" ]; }
done_stamp() { touch "$prefix/.$1.done"; }

# cmake_install NAME SOURCE_DIR [CMAKE ARGUMENTS...]: configures a CMake
# project for Windows in a fresh $work/NAME, builds it and installs it into
# $prefix (a Release build, through ccache when there is one).
cmake_install() {
  local name="$1" dir="$2"
  shift 2
  rm -rf "$work/$name" && mkdir -p "$work/$name"
  cmake -S "$dir" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${cmake_launcher[@]}" "$@" >/dev/null
  cmake --build "$work/$name" -j"$jobs" --target install >/dev/null
}

# --- libpng -----------------------------------------------------------------
if ! stamp libpng; then
  log "libpng"
  dir="$(fetch_source libpng1.6 libpng1.6)"
  cmake_install libpng "$dir" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF \
    -DCMAKE_C_FLAGS="-O2"
  done_stamp libpng
fi

# --- libjpeg-turbo ------------------------------------------------------------
if ! stamp libjpeg; then
  log "libjpeg-turbo"
  dir="$(fetch_source libjpeg-turbo libjpeg-turbo)"
  # No SIMD: it needs nasm, and the program decodes no JPEG on a hot path.
  cmake_install libjpeg "$dir" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DWITH_CRT_DLL=ON
  # The framework's loader includes the library's internal header beside
  # jpeglib.h (it defines JPEG_INTERNALS).
  cp "$dir/jpegint.h" "$prefix/include/"
  done_stamp libjpeg
fi

# --- FFTW, single precision -----------------------------------------------------
if ! stamp fftw3f; then
  log "fftw3 (float)"
  dir="$(fetch_source fftw3 fftw3)"
  rm -rf "$work/fftw3f" && mkdir -p "$work/fftw3f"
  simd=(--enable-sse2)
  (cd "$work/fftw3f" && "$dir/configure" --host=$triplet --prefix="$prefix" \
      --enable-float "${simd[@]}" --enable-static --disable-shared \
      --disable-fortran --disable-doc --enable-threads --with-our-malloc \
      CFLAGS="-O3" >configure.log 2>&1) || { tail -30 "$work/fftw3f/configure.log"; exit 1; }
  make -C "$work/fftw3f" -j"$jobs" >"$work/fftw3f/make.log" 2>&1 || { tail -30 "$work/fftw3f/make.log"; exit 1; }
  make -C "$work/fftw3f" install >>"$work/fftw3f/make.log" 2>&1
  done_stamp fftw3f
fi

# --- libsoxr (the IR library's rate conversion) -----------------------------------
if ! stamp soxr; then
  log "libsoxr"
  dir="$(fetch_source libsoxr libsoxr)"
  # No OpenMP: the program converts on one thread.
  cmake_install soxr "$dir" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
  # Its build writes no pkg-config file for Windows targets.
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/soxr.pc" <<PC
prefix=$prefix
Name: soxr
Description: The SoX Resampler library
Version: $(basename "$dir" | sed 's/^libsoxr-//')
Libs: -L\${prefix}/lib -lsoxr
Cflags: -I\${prefix}/include
PC
  done_stamp soxr
fi

# --- GoogleTest -------------------------------------------------------------------
if ! stamp gtest; then
  log "googletest"
  cmake_install gtest /usr/src/googletest \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON
  done_stamp gtest
fi

log "Windows dependencies installed in $prefix"
