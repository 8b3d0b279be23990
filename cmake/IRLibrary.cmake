# The IR library: generated at build time into build/bin/IRs_QuillamoreCabs/,
# beside every executable. It is rewritten only when the generator changes.
# The generator writes the whole library into a temporary folder and renames
# it into place, so a failed run fails the build and leaves no partial library;
# README.txt is its last file and stands for the complete library.

# Multi-config generators put the executables in a folder per configuration.
get_property(CABSIM_MULTI_CONFIG GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(CABSIM_MULTI_CONFIG)
    set(CABSIM_IR_LIBRARY_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/$<CONFIG>/IRs_QuillamoreCabs)
else()
    set(CABSIM_IR_LIBRARY_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/IRs_QuillamoreCabs)
endif()

add_custom_command(
    OUTPUT ${CABSIM_IR_LIBRARY_DIR}/README.txt
    COMMAND cabsim_irgen ${CABSIM_IR_LIBRARY_DIR}
    DEPENDS cabsim_irgen
    COMMENT "Generating the IR library in ${CABSIM_IR_LIBRARY_DIR}"
    VERBATIM)

add_custom_target(ir_library ALL DEPENDS ${CABSIM_IR_LIBRARY_DIR}/README.txt)

# Everything that hosts the processor links cabsim_core, so it gets the library.
add_dependencies(cabsim_core ir_library)

# Response sheets, one per rate folder, and the 48 kHz default with a few
# choices over the band of measured cabinets (not part of the default build):
#   cmake --build build --target ir_plots   -> build/ir-plots/ir-<rate>.png, ir-band-48000.png,
#                                              ir-mics-48000.png, ir-rates-001a.png
set(CABSIM_IR_PLOT_DIR ${CMAKE_BINARY_DIR}/ir-plots)
set(CABSIM_IR_PLOTS)
foreach(rate 44100 48000 96000)
    add_custom_command(
        OUTPUT ${CABSIM_IR_PLOT_DIR}/ir-${rate}.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CABSIM_IR_PLOT_DIR}
        COMMAND cabsim_irplot --sheet ${CABSIM_IR_LIBRARY_DIR}/${rate} ${CABSIM_IR_PLOT_DIR}/ir-${rate}.png
        DEPENDS cabsim_irplot ${CABSIM_IR_LIBRARY_DIR}/README.txt
        VERBATIM)
    list(APPEND CABSIM_IR_PLOTS ${CABSIM_IR_PLOT_DIR}/ir-${rate}.png)
endforeach()
add_custom_command(
    OUTPUT ${CABSIM_IR_PLOT_DIR}/ir-band-48000.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CABSIM_IR_PLOT_DIR}
    COMMAND cabsim_irplot --band ${CABSIM_IR_LIBRARY_DIR}/48000 ${CABSIM_IR_PLOT_DIR}/ir-band-48000.png
    DEPENDS cabsim_irplot ${CABSIM_IR_LIBRARY_DIR}/README.txt
    VERBATIM)
list(APPEND CABSIM_IR_PLOTS ${CABSIM_IR_PLOT_DIR}/ir-band-48000.png)
add_custom_command(
    OUTPUT ${CABSIM_IR_PLOT_DIR}/ir-mics-48000.png ${CABSIM_IR_PLOT_DIR}/ir-rates-001a.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CABSIM_IR_PLOT_DIR}
    COMMAND cabsim_irplot --mics ${CABSIM_IR_LIBRARY_DIR}/48000 ${CABSIM_IR_PLOT_DIR}/ir-mics-48000.png
    COMMAND cabsim_irplot --rates ${CABSIM_IR_LIBRARY_DIR} 001a-SM57-V30-4x12.wav ${CABSIM_IR_PLOT_DIR}/ir-rates-001a.png
    DEPENDS cabsim_irplot ${CABSIM_IR_LIBRARY_DIR}/README.txt
    VERBATIM)
list(APPEND CABSIM_IR_PLOTS ${CABSIM_IR_PLOT_DIR}/ir-mics-48000.png ${CABSIM_IR_PLOT_DIR}/ir-rates-001a.png)
add_custom_target(ir_plots DEPENDS ${CABSIM_IR_PLOTS})

# The factory sounds as state files, in build/bin/Sounds_QuillamoreCabs/ beside
# the IR library, written whole by cabsim_factory_sounds from the sounds the
# program holds (source/processor/FactorySounds.cpp): a change of a sound
# relinks the writer, which writes the folder again, so the files cannot
# drift from the menus.
if(CABSIM_MULTI_CONFIG)
    set(CABSIM_SOUNDS_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/$<CONFIG>/Sounds_QuillamoreCabs)
else()
    set(CABSIM_SOUNDS_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Sounds_QuillamoreCabs)
endif()
set(CABSIM_SOUNDS_STAMP ${CMAKE_BINARY_DIR}/factory-sounds.stamp)

add_custom_command(
    OUTPUT ${CABSIM_SOUNDS_STAMP}
    COMMAND cabsim_factory_sounds ${CABSIM_SOUNDS_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${CABSIM_SOUNDS_STAMP}
    DEPENDS cabsim_factory_sounds
    COMMENT "Writing the factory sounds in ${CABSIM_SOUNDS_DIR}"
    VERBATIM)

add_custom_target(factory_sounds ALL DEPENDS ${CABSIM_SOUNDS_STAMP})
