# The framework's modules, compiled once into one static library that every
# target links. The module targets are linked PRIVATE so their sources are not
# compiled again by each dependent; their include paths, definitions and
# system libraries are passed on explicitly.

add_library(juce_framework STATIC)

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
        JUCE_ALSA=1
        JUCE_JACK=1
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
endif()

# Keep the framework's own warnings out of our build log.
target_compile_options(juce_framework PRIVATE -w)
