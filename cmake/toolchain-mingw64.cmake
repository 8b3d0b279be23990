# Cross compiling for 64-bit Windows with Debian's MinGW-w64 compilers.
#
# The -posix thread model is required: the -win32 one has no std::mutex or
# std::thread, and the framework's core does not compile with it.
#
# CABSIM_WINDOWS_DEPS_PREFIX (optional, also read from the environment) names
# the folder where scripts/windows/build-deps.sh installed the static MinGW
# builds of libpng, libjpeg, FFTW and GoogleTest; find_package, find_library
# and pkg-config look there first.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLET}-windres)
set(CMAKE_AR           ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT CABSIM_WINDOWS_DEPS_PREFIX AND DEFINED ENV{CABSIM_WINDOWS_DEPS_PREFIX})
    set(CABSIM_WINDOWS_DEPS_PREFIX "$ENV{CABSIM_WINDOWS_DEPS_PREFIX}")
endif()
# try_compile projects see this variable too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CABSIM_WINDOWS_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
if(CABSIM_WINDOWS_DEPS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${CABSIM_WINDOWS_DEPS_PREFIX}")
    list(PREPEND CMAKE_PREFIX_PATH "${CABSIM_WINDOWS_DEPS_PREFIX}")
endif()

# Programs (juceaide, host tools) come from the build machine; libraries,
# headers and packages only from the Windows sysroot and the deps prefix.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only Windows libraries: the deps prefix and MinGW's own
# (zlib). The host's .pc files would hand Linux libraries to the linker.
set(_cabsim_pc_dirs /usr/${MINGW_TRIPLET}/lib/pkgconfig)
if(CABSIM_WINDOWS_DEPS_PREFIX)
    list(PREPEND _cabsim_pc_dirs "${CABSIM_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
endif()
string(REPLACE ";" ":" _cabsim_pc_dirs "${_cabsim_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_cabsim_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(_cabsim_pc_dirs)

# Tests run through Wine (ctest and test discovery), by a wrapper that passes
# the exit code back and turns the C runtime's "\r\n" into "\n".
# scripts/test-windows.sh sets up the Wine prefix and the display.
get_filename_component(_cabsim_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_cabsim_root}/scripts/windows/wine-run.sh")
unset(_cabsim_root)

# The executables carry their C and C++ runtimes, so the .exe needs only the
# system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
