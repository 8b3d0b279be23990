# processor_bench: the processor's audio callback against zita-convolver and
# juce::dsp::Convolution. Included from benchmarks/CMakeLists.txt.
add_executable(processor_bench
    ${CMAKE_CURRENT_LIST_DIR}/ProcessorBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BenchEngines.cpp)
target_link_libraries(processor_bench PRIVATE cabsim_core cabsim_wavfile juce::juce_recommended_warning_flags)

# zita-convolver (Linux): its column is left empty when the library is absent.
find_path(ZITA_CONVOLVER_INCLUDE_DIR zita-convolver.h)
find_library(ZITA_CONVOLVER_LIBRARY zita-convolver)
if(ZITA_CONVOLVER_INCLUDE_DIR AND ZITA_CONVOLVER_LIBRARY AND NOT WIN32)
    target_sources(processor_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ZitaEngine.cpp)
    target_include_directories(processor_bench PRIVATE ${ZITA_CONVOLVER_INCLUDE_DIR})
    target_link_libraries(processor_bench PRIVATE ${ZITA_CONVOLVER_LIBRARY})
    target_compile_definitions(processor_bench PRIVATE CABSIM_HAVE_ZITA=1)
else()
    message(STATUS "zita-convolver not found: processor_bench runs without it")
endif()
