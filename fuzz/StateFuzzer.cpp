// libFuzzer target: any bytes into setStateInformation.
//
// Besides "no crash, no sanitizer report", each input checks that saving is
// stable: once a restored state has been saved and read back, saving it again
// gives the same block.

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>

#include "processor/PluginProcessor.h"

namespace
{
    struct Harness
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        Speaker_QuillamoreCabsAudioProcessor target;
        Speaker_QuillamoreCabsAudioProcessor copy;
    };

    Harness& getHarness()
    {
        static auto* harness = new Harness();   // lives for the whole run
        return *harness;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto& h = getHarness();
    h.target.setStateInformation (data, (int) size);

    juce::MemoryBlock first, second, third;
    h.target.getStateInformation (first);

    h.copy.setStateInformation (first.getData(), (int) first.getSize());
    h.copy.getStateInformation (second);

    h.copy.setStateInformation (second.getData(), (int) second.getSize());
    h.copy.getStateInformation (third);

    if (second != third)
        std::abort();

    return 0;
}
