# The framework's modules, compiled once into one static library that every
# target links: the desktop application, the plug-in formats, the tests and
# the tools. The module targets are linked PRIVATE so their sources are not
# compiled again by each dependent; their include paths, definitions and
# system libraries are passed on explicitly.
#
# What differs between the products is kept off the shared interface:
#
# - JUCE_MODAL_LOOPS_PERMITTED=1 is set here only PRIVATE, so the library
#   holds the framework's blocking calls (runModalLoop, runDispatchLoopUntil,
#   the synchronous message boxes and file choosers) that the desktop window
#   and the test runner use. With it, 7.0.5's module sources only add those
#   functions and their blocking branches, which run only when a caller asks
#   for them (no callback, Async::no); the asynchronous calls take the same
#   path either way. In the headers it only hides non-virtual declarations
#   (and one virtual of MultiDocumentPanel, which nothing here uses), so
#   code compiled without it shares the library safely. Code that sees 0
#   cannot call a modal loop at all: cabsim_core (everything a plug-in
#   holds) is compiled that way; cabsim_standalone sets 1 for itself and
#   its users.
# - JUCE_STANDALONE_APPLICATION is read by no module source in 7.0.5 (a
#   JUCEApplication is recognised at run time by START_JUCE_APPLICATION);
#   the desktop application sets it on its own target.
# - The plug-in wrappers' own definitions (JucePlugin_*, JUCE_SHARED_CODE)
#   go on the plug-in targets only; the wrapper sources are compiled there,
#   the modules are not compiled again.
# - Hosting of VST3 and LV2 plug-ins (the test host) is compiled in once
#   for every target; these switches are PUBLIC because the VST3 wrapper
#   must know that the library already holds the VST3 SDK's sources.

add_library(juce_framework STATIC)

# The Windows build makes the VST3 bundle and hosts it in the test host under
# Wine; VST3 hosting is then compiled into the framework there too.
option(CABSIM_WINDOWS_VST3 "Build the VST3 bundle in the Windows cross build and test it under Wine" ON)
set(CABSIM_WINDOWS_VST3_HOSTING $<BOOL:${CABSIM_WINDOWS_VST3}>)

# The device layers: ALSA and JACK on Linux; WASAPI and DirectSound on Windows
# (ASIO stays off: its SDK may not be shipped). The Windows build has no FLAC or
# Ogg Vorbis libraries and reads only WAV.
if(WIN32)
    set(CABSIM_JUCE_PLATFORM_DEFINITIONS
        JUCE_WASAPI=1
        JUCE_DIRECTSOUND=1
        JUCE_ASIO=0
        JUCE_ALSA=0
        JUCE_JACK=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_PLUGINHOST_VST3=${CABSIM_WINDOWS_VST3_HOSTING}
        JUCE_PLUGINHOST_LV2=0)
else()
    set(CABSIM_JUCE_PLATFORM_DEFINITIONS
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1)
endif()

target_link_libraries(juce_framework
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(juce_framework
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        ${CABSIM_JUCE_PLATFORM_DEFINITIONS}
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
        JUCE_USE_MP3AUDIOFORMAT=0
    PRIVATE
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        # The modules' own settings (JUCE_MODULE_AVAILABLE_*, ...), without
        # the private modal-loop switch.
        "$<FILTER:$<TARGET_PROPERTY:juce_framework,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_MODAL_LOOPS_PERMITTED=>")

target_include_directories(juce_framework
    INTERFACE $<TARGET_PROPERTY:juce_framework,INCLUDE_DIRECTORIES>)

# Debian's framework package leaves out the bundled image and codec libraries.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    pkg_check_modules(JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
        libpng libjpeg zlib flac vorbis vorbisenc vorbisfile ogg)
    target_link_libraries(juce_framework PUBLIC PkgConfig::JUCE_SYSTEM_LIBS)
elseif(MINGW)
    # Static MinGW builds from scripts/windows/build-deps.sh (zlib is Debian's).
    pkg_check_modules(JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    target_link_libraries(juce_framework PUBLIC PkgConfig::JUCE_SYSTEM_LIBS)
    target_compile_options(juce_framework PRIVATE
        "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/windows/jpeg_boolean.h")
endif()

# Keep the framework's own warnings out of our build log.
target_compile_options(juce_framework PRIVATE -w)

# The parameter identifiers are the system's own and longer than the AAX
# format allows; there is no AAX build, and in Debug builds the framework's
# assertion about it would print a line into every program's output.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp
    TARGET_DIRECTORY juce_framework
    PROPERTIES COMPILE_DEFINITIONS "JUCE_DISABLE_CAUTIOUS_PARAMETER_ID_CHECKING=1")

# The framework's FLAC reader shifts negative samples left (defined from
# C++20, and what the compilers do); under the undefined-behaviour sanitizer
# that would end every render of a FLAC file with negative samples.
if(CABSIM_SANITIZE AND NOT CABSIM_SANITIZE STREQUAL "thread")
    target_compile_options(juce_framework PRIVATE -fno-sanitize=shift-base)
endif()
