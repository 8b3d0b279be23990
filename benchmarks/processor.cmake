# processor_bench: the processor's audio callback against juce::dsp::Convolution.
# Included from benchmarks/CMakeLists.txt.
add_executable(processor_bench ${CMAKE_CURRENT_LIST_DIR}/ProcessorBench.cpp)
target_link_libraries(processor_bench PRIVATE cabsim_core juce::juce_recommended_warning_flags)

# Local only: a stand-in engine while the real one is not merged yet.
if(CABSIM_PROCESSOR_ENGINE_STUB)
    target_sources(processor_bench PRIVATE ${CABSIM_PROCESSOR_ENGINE_STUB})
endif()
