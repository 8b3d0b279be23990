# The framework's modules, compiled once into one static library that every
# target links. The module targets are linked PRIVATE so their sources are not
# compiled again by each dependent; their include paths, definitions and
# system libraries are passed on explicitly.

add_library(juce_framework STATIC)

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
        JUCE_USE_OGGVORBIS=0)
else()
    set(CABSIM_JUCE_PLATFORM_DEFINITIONS
        JUCE_ALSA=1
        JUCE_JACK=1)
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
        JUCE_STANDALONE_APPLICATION=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_MP3AUDIOFORMAT=0
    INTERFACE
        $<TARGET_PROPERTY:juce_framework,COMPILE_DEFINITIONS>)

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
