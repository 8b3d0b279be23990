# The IR library of a cross build (Windows from Linux). The generator must run
# on the build machine, not under an emulator, so a build of the generator for
# the build machine is made from the same sources in <build>/host-tools and
# writes the library into <build>/bin/IRs_QuillamoreCabs/, beside the .exe
# files. The library is rewritten only when that generator is relinked.
# The cross build's own cabsim_irgen.exe is still built, for the tests.
# The host build also makes the build machine's helper of the Windows
# end-to-end run, <build>/host-tools/bin/cabsim_x11_close (tools/CMakeLists.txt).

include(ExternalProject)

set(CABSIM_IR_LIBRARY_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/IRs_QuillamoreCabs)
set(CABSIM_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(CABSIM_HOST_IRGEN ${CABSIM_HOST_TOOLS_DIR}/bin/cabsim_irgen)
set(CABSIM_HOST_SOUNDS ${CABSIM_HOST_TOOLS_DIR}/bin/cabsim_factory_sounds)
set(CABSIM_SOUNDS_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Sounds_QuillamoreCabs)
set(CABSIM_SOUNDS_STAMP ${CMAKE_BINARY_DIR}/factory-sounds.stamp)

# The host build sees none of the cross build's settings: no toolchain file,
# and pkg-config searches the host's own folders.
ExternalProject_Add(cabsim_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CABSIM_HOST_TOOLS_DIR}
    CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH ${CMAKE_COMMAND}
    CMAKE_ARGS
        -DCMAKE_BUILD_TYPE=Release
        -DCABSIM_BUILD_TESTS=OFF
        -DCABSIM_BUILD_BENCHMARKS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target cabsim_build_machine_tools
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CABSIM_HOST_IRGEN} ${CABSIM_HOST_SOUNDS}
    USES_TERMINAL_BUILD ON)

add_custom_command(
    OUTPUT ${CABSIM_IR_LIBRARY_DIR}/README.txt
    COMMAND ${CABSIM_HOST_IRGEN} ${CABSIM_IR_LIBRARY_DIR}
    DEPENDS cabsim_host_tools ${CABSIM_HOST_IRGEN}
    COMMENT "Generating the IR library in ${CABSIM_IR_LIBRARY_DIR} (host generator)"
    VERBATIM)

add_custom_target(ir_library ALL DEPENDS ${CABSIM_IR_LIBRARY_DIR}/README.txt)

add_dependencies(cabsim_core ir_library)

# The factory sounds (cmake/IRLibrary.cmake): state files are the same bytes
# on every platform, so the build machine's writer makes them.
add_custom_command(
    OUTPUT ${CABSIM_SOUNDS_STAMP}
    COMMAND ${CABSIM_HOST_SOUNDS} ${CABSIM_SOUNDS_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${CABSIM_SOUNDS_STAMP}
    DEPENDS cabsim_host_tools ${CABSIM_HOST_SOUNDS}
    COMMENT "Writing the factory sounds in ${CABSIM_SOUNDS_DIR} (host writer)"
    VERBATIM)

add_custom_target(factory_sounds ALL DEPENDS ${CABSIM_SOUNDS_STAMP})
